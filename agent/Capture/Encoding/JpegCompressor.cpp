#include "agent/Capture/Encoding/JpegCompressor.h"

#include "agent/Capture/Encoding/JpegEncoder.h"

namespace quillfen {

JpegCompressor::JpegCompressor() {
    info.err = jpeg_std_error(&errors);
    // libjpeg's way back from an error; its frames between hold nothing to destroy.
    errors.error_exit = [](j_common_ptr common) {
        // NOLINTNEXTLINE(cert-err52-cpp)
        std::longjmp(static_cast<JpegCompressor*>(common->client_data)->failed, 1);
    };
    errors.output_message = [](j_common_ptr) {};  // the agent writes nothing to stderr
    info.client_data = this;
    jpeg_create_compress(&info);
    destination.init_destination = [](j_compress_ptr) {};
    destination.empty_output_buffer = [](j_compress_ptr compressing) -> boolean {
        // Past the room given: the file is lost, the rest goes nowhere.
        auto* self = static_cast<JpegCompressor*>(compressing->client_data);
        self->overflowed = true;
        self->destination.next_output_byte = self->discard;
        self->destination.free_in_buffer = sizeof self->discard;
        return TRUE;
    };
    destination.term_destination = [](j_compress_ptr) {};
    info.dest = &destination;

    // Once: libjpeg keeps the settings from one image to the next, and only the size and the
    // restart interval vary.
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRA;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, JCS_YCbCr);
    jpeg_set_quality(&info, JpegEncoder::kQuality, TRUE);
    info.comp_info[0].h_samp_factor = 2;  // 4:2:0
    info.comp_info[0].v_samp_factor = 2;
    for (int chroma = 1; chroma < 3; ++chroma) {
        info.comp_info[chroma].h_samp_factor = 1;
        info.comp_info[chroma].v_samp_factor = 1;
    }
    info.dct_method = JDCT_IFAST;
    info.optimize_coding = FALSE;  // the standard tables: the same for every band
    info.arith_code = FALSE;
    info.smoothing_factor = 0;  // smoothing would mix neighbouring bands
    info.restart_in_rows = 0;
    info.write_JFIF_header = TRUE;
}

JpegCompressor::~JpegCompressor() {
    jpeg_destroy_compress(&info);
}

void JpegCompressor::writeTo(std::uint8_t* into, std::size_t capacity) {
    destination.next_output_byte = into;
    destination.free_in_buffer = capacity;
    overflowed = false;
}

}  // namespace quillfen
