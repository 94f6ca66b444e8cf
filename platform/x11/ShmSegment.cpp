#include "platform/x11/ShmSegment.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include "platform/x11/Connection.h"

namespace quillfen::x11 {

bool ShmSegment::resize(const Connection& connection, std::size_t bytes) {
    if (data_ && size_ == bytes && connection_ == &connection) return true;
    release();
    if (bytes == 0 || !connection.ok()) return false;
    const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* address = ::shmat(id, nullptr, 0);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): shmat's documented failure value
    if (address == reinterpret_cast<void*>(-1)) {
        ::shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    const xcb_shm_seg_t segment = xcb_generate_id(connection.get());
    const xcb_void_cookie_t attach = xcb_shm_attach_checked(connection.get(), segment, id, 0);
    // Once the server has answered past the attach, its error (if any) is in: the check waits
    // for nothing, and a server that does not answer is given up on within the patience.
    const bool answered = connection.sync();
    Reply<xcb_generic_error_t> error(answered ? xcb_request_check(connection.get(), attach)
                                              : nullptr);
    // Marked for removal at once: the kernel frees it when the server and we have both let go,
    // even if either of us dies.
    ::shmctl(id, IPC_RMID, nullptr);
    if (!answered || error || !connection.ok()) {
        ::shmdt(address);
        return false;
    }
    connection_ = &connection;
    segment_ = segment;
    data_ = static_cast<std::uint8_t*>(address);
    size_ = bytes;
    return true;
}

void ShmSegment::release() {
    if (!data_) return;
    if (connection_->ok()) xcb_shm_detach(connection_->get(), segment_);
    ::shmdt(data_);
    connection_ = nullptr;
    data_ = nullptr;
    size_ = 0;
}

bool ShmSegment::read(xcb_drawable_t drawable, const xcb_rectangle_t& area, std::size_t bytes,
                      std::size_t offset) {
    if (!data_ || offset > size_ || bytes > size_ - offset) return false;
    const auto reply = connection_->reply<xcb_shm_get_image_reply_t>(
        xcb_shm_get_image(connection_->get(), drawable, area.x, area.y, area.width, area.height,
                          ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, std::uint32_t(offset)));
    return reply && reply->size >= bytes;
}

}  // namespace quillfen::x11
