#include "platform/gnome/CaptureStream.h"

#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/common/FramePool.h"
#include "platform/common/FrameScaler.h"
#include "platform/common/PictureChanges.h"
#include "platform/common/StreamLimits.h"

namespace quillfen::gnome {
namespace {

using Clock = std::chrono::steady_clock;

// The pacing when the configuration names no interval, and the shortest it may ask for.
constexpr Clock::duration kDefaultInterval = std::chrono::milliseconds(16);
constexpr Clock::duration kShortestInterval = std::chrono::milliseconds(1);
// Damage areas a picture may carry; more than this and it counts as drawn on everywhere.
constexpr std::uint32_t kMostDamageAreas = 16;

timespec timespecOf(Clock::duration duration) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
    return {time_t(ns / 1000000000), long(ns % 1000000000)};
}

class PipeWireStream final : public CaptureStream {
public:
    PipeWireStream(Loop& loop, Session& session, std::string connector,
                   const StreamConfiguration& configuration, StreamDelegate& delegate,
                   std::function<void(CaptureStream*)> live)
        : loop_(loop),
          session_(session),
          connector_(std::move(connector)),
          configuration_(configuration),
          interval_(frameIntervalOf(configuration.minimumFrameInterval, kDefaultInterval,
                                    kShortestInterval)),
          delegate_(delegate),
          live_(std::move(live)),
          pool_(framesInFlight(configuration)),
          scaler_(configuration.width, configuration.height),
          changes_(configuration.width, configuration.height) {
        drawn_.reserve(kMostDamageAreas);
    }

    ~PipeWireStream() override {
        {
            Loop::Locked locked(loop_);
            ended_ = true;
            if (begun_) live_(nullptr);
            release();
        }
        // pool_ then waits for the frames still with the output.
    }

    bool addOutput(StreamOutput& output, SerialQueue& queue) override {
        if (pool_.connected() || begun_) return false;
        pool_.connect(output, queue);
        return true;
    }

    void start(std::function<void(bool started)> completion) override {
        bool started = false;
        {
            Loop::Locked locked(loop_);
            started = begin();
            if (started) live_(this);
        }
        completion(started);
    }

    // Often from the stream's own callbacks, where it may not be destroyed: it only goes quiet
    // until the stream goes.
    void stop(StopReason reason) override {
        loop_.assertLocked();  // as every caller holds it
        if (std::exchange(ended_, true)) return;
        delegate_.streamDidStop(reason);
    }

private:
    bool begin() REQUIRES(loop_) {
        if (begun_ || !pool_.connected() || !usableConfiguration(configuration_) || !loop_.ok())
            return false;
        begun_ = true;
        const std::optional<StreamSource> source =
            session_.start(connector_, configuration_.showsCursor);
        if (!source) return false;
        context_ = pw_context_new(loop_.loop(), nullptr, 0);
        if (!context_) return false;
        core_ = source->pipeWireFd >= 0
                    ? pw_context_connect_fd(context_, source->pipeWireFd, nullptr, 0)
                    : pw_context_connect(context_, nullptr, 0);
        if (!core_) return false;
        pw_core_add_listener(core_, &coreListener_, &kCoreEvents, this);
        stream_ = pw_stream_new(core_, "quillfen capture",
                                pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                  "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        if (!stream_) return false;
        pw_stream_add_listener(stream_, &streamListener_, &kStreamEvents, this);

        std::uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_rectangle size{std::uint32_t(configuration_.width),
                                 std::uint32_t(configuration_.height)};
        const spa_rectangle smallest{1, 1};
        const spa_rectangle largest{kLargestFrameSide, kLargestFrameSide};
        const spa_fraction variable{0, 1};
        const auto perSecond = std::chrono::duration<double>(1) / interval_;
        const spa_fraction most{std::uint32_t(std::max(1.0, perSecond)), 1};
        const spa_fraction least{0, 1};
        const spa_pod* format = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
            SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                                   SPA_VIDEO_FORMAT_BGRA),
            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &smallest, &largest),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&variable), SPA_FORMAT_VIDEO_maxFramerate,
            SPA_POD_CHOICE_RANGE_Fraction(&most, &least, &most)));
        const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS);
        if (pw_stream_connect(stream_, PW_DIRECTION_INPUT, source->node, flags, &format, 1) < 0)
            return false;

        timer_ = pw_loop_add_timer(loop_.loop(), tick, this);
        if (!timer_) return false;
        timespec every = timespecOf(interval_);
        pw_loop_update_timer(loop_.loop(), timer_, &every, &every, false);
        return true;
    }

    void release() REQUIRES(loop_) {
        if (timer_) pw_loop_destroy_source(loop_.loop(), std::exchange(timer_, nullptr));
        if (stream_) {
            if (pending_) pw_stream_queue_buffer(stream_, std::exchange(pending_, nullptr));
            pw_stream_destroy(std::exchange(stream_, nullptr));
        }
        if (core_) pw_core_disconnect(std::exchange(core_, nullptr));
        if (context_) pw_context_destroy(std::exchange(context_, nullptr));
    }

    // Memory buffers only: the pixels are read by the processor, never by a GPU.
    void formatChanged(const spa_pod* param) REQUIRES(loop_) {
        spa_video_info_raw info{};
        if (!param || spa_format_video_raw_parse(param, &info) < 0) return;
        pictureWidth_ = int(info.size.width);
        pictureHeight_ = int(info.size.height);
        std::uint8_t buffer[512];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod* params[2];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
        params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_VideoDamage), SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(int(sizeof(spa_meta_region) * kMostDamageAreas),
                                     int(sizeof(spa_meta_region)),
                                     int(sizeof(spa_meta_region) * kMostDamageAreas))));
        pw_stream_update_params(stream_, params, 2);
    }

    // What the picture says was drawn on, added to what the pictures not taken said.
    void noteDrawn(const spa_buffer& buffer) REQUIRES(loop_) {
        if (drawnEverywhere_) return;
        const spa_meta* damage = spa_buffer_find_meta(&buffer, SPA_META_VideoDamage);
        bool any = false;
        if (damage) {
            spa_meta_region* region;
            spa_meta_for_each(region, damage) {
                if (!spa_meta_region_is_valid(region)) break;
                if (drawn_.size() == kMostDamageAreas) break;
                const int top = region->region.position.y;
                // The rows drawn on, across the picture: what else changed there is found.
                drawn_.push_back({0, top, pictureWidth_, int(region->region.size.height)});
                any = true;
            }
        }
        // No damage named, or more than kept: anywhere.
        if (!any || drawn_.size() == kMostDamageAreas) drawnEverywhere_ = true;
    }

    void process() REQUIRES(loop_) {
        if (ended_) return;
        while (pw_buffer* buffer = pw_stream_dequeue_buffer(stream_)) {
            const spa_data& data = buffer->buffer->datas[0];
            if (!data.data || !data.chunk || data.chunk->size == 0) {
                // No picture in it (a cursor-only update, or a corrupt one).
                pw_stream_queue_buffer(stream_, buffer);
                continue;
            }
            noteDrawn(*buffer->buffer);
            if (pending_) pw_stream_queue_buffer(stream_, pending_);
            pending_ = buffer;
        }
        const Clock::time_point now = Clock::now();
        pump(now);
        // A picture that waits for its interval goes out when it is due, not a whole tick later.
        if (pending_ && !ended_ && due_ > now) {
            timespec first = timespecOf(due_ - now);
            timespec every = timespecOf(interval_);
            pw_loop_update_timer(loop_.loop(), timer_, &first, &every, false);
        }
    }

    // Makes the frame of the picture waiting, when it is due and a slot is free; the timer
    // tries again otherwise.
    void pump(Clock::time_point now) REQUIRES(loop_) {
        if (ended_ || !pending_ || now < due_) return;
        FrameSlot* const slot = pool_.freeSlot(lastMade_);
        if (!slot) return;  // every frame is with the output: the picture waits
        const spa_data& data = pending_->buffer->datas[0];
        const Picture picture{static_cast<const std::uint8_t*>(data.data) + data.chunk->offset,
                              pictureWidth_, pictureHeight_, data.chunk->stride};
        const bool made =
            picture.stride >= picture.width * 4 &&
            std::int64_t(data.chunk->offset) + std::int64_t(picture.stride) * picture.height <=
                std::int64_t(data.maxsize) &&
            makeFrame(picture, *slot);
        pw_stream_queue_buffer(stream_, std::exchange(pending_, nullptr));
        drawn_.clear();
        drawnEverywhere_ = false;
        if (!made) {
            lastMade_ = nullptr;  // the next frame is made whole
            return;
        }
        if (slot->frame.changed.any()) {
            lastMade_ = slot;
            pool_.send(*slot);
        }
        due_ = now + interval_;
    }

    // What the picture shows of what was drawn on since the last frame made, into `slot`.
    bool makeFrame(const Picture& picture, FrameSlot& slot) REQUIRES(loop_) {
        if (!lastMade_) {
            changes_.takeWhole(picture);
        } else if (drawnEverywhere_) {
            changes_.take(picture, {0, 0, picture.width, picture.height});
        } else {
            for (const Area& area : drawn_) changes_.take(picture, area);
        }
        const bool made = scaler_.write(changes_.kept(), changes_.toRedo(), slot, lastMade_);
        changes_.clear();
        return made;
    }

    static void tick(void* self, std::uint64_t /*expirations*/) {
        auto& stream = *static_cast<PipeWireStream*>(self);
        stream.loop_.assertLocked();
        stream.pump(Clock::now());
    }

    // cppcheck-suppress unusedPrivateFunction ; in the event tables below
    static void onProcess(void* self) {
        auto& stream = *static_cast<PipeWireStream*>(self);
        stream.loop_.assertLocked();
        stream.process();
    }

    // cppcheck-suppress unusedPrivateFunction ; in the event tables below
    static void onParamChanged(void* self, std::uint32_t id, const spa_pod* param) {
        auto& stream = *static_cast<PipeWireStream*>(self);
        stream.loop_.assertLocked();
        if (id == SPA_PARAM_Format) stream.formatChanged(param);
    }

    // cppcheck-suppress unusedPrivateFunction ; in the event tables below
    static void onStateChanged(void* self, pw_stream_state /*old*/, pw_stream_state state,
                               const char* /*error*/) {
        auto& stream = *static_cast<PipeWireStream*>(self);
        stream.loop_.assertLocked();
        if (state == PW_STREAM_STATE_STREAMING) stream.streaming_ = true;
        // The compositor's node gone, or PipeWire refusing the stream.
        if (state == PW_STREAM_STATE_ERROR ||
            (state == PW_STREAM_STATE_UNCONNECTED && stream.streaming_))
            stream.stop(StopReason::sourceLost);
    }

    // cppcheck-suppress unusedPrivateFunction ; in the event tables below
    static void onCoreError(void* self, std::uint32_t id, int /*seq*/, int result,
                            const char* /*message*/) {
        if (id == PW_ID_CORE && result == -EPIPE)
            static_cast<PipeWireStream*>(self)->stop(StopReason::sourceLost);
    }

    static constexpr pw_stream_events kStreamEvents = [] {
        pw_stream_events events{};
        events.version = PW_VERSION_STREAM_EVENTS;
        events.state_changed = onStateChanged;
        events.param_changed = onParamChanged;
        events.process = onProcess;
        return events;
    }();
    static constexpr pw_core_events kCoreEvents = [] {
        pw_core_events events{};
        events.version = PW_VERSION_CORE_EVENTS;
        events.error = onCoreError;
        return events;
    }();

    Loop& loop_;
    Session& session_;
    const std::string connector_;
    const StreamConfiguration configuration_;
    const Clock::duration interval_;
    StreamDelegate& delegate_;
    std::function<void(CaptureStream*)> live_;
    FramePool pool_;
    FrameScaler scaler_;
    PictureChanges changes_;

    bool begun_ = false;  // main thread; set with the lock held
    bool ended_ GUARDED_BY(loop_) = false;
    bool streaming_ GUARDED_BY(loop_) = false;
    pw_context* context_ GUARDED_BY(loop_) = nullptr;
    pw_core* core_ GUARDED_BY(loop_) = nullptr;
    pw_stream* stream_ GUARDED_BY(loop_) = nullptr;
    spa_hook coreListener_ GUARDED_BY(loop_){};
    spa_hook streamListener_ GUARDED_BY(loop_){};
    spa_source* timer_ GUARDED_BY(loop_) = nullptr;
    int pictureWidth_ GUARDED_BY(loop_) = 0;
    int pictureHeight_ GUARDED_BY(loop_) = 0;
    // The newest picture, not yet made into a frame.
    pw_buffer* pending_ GUARDED_BY(loop_) = nullptr;
    std::vector<Area> drawn_ GUARDED_BY(loop_);  // since the last frame made
    bool drawnEverywhere_ GUARDED_BY(loop_) = false;
    const FrameSlot* lastMade_ GUARDED_BY(loop_) = nullptr;
    Clock::time_point due_ GUARDED_BY(loop_){};
};

}  // namespace

std::unique_ptr<CaptureStream> createCaptureStream(Loop& loop, Session& session,
                                                   std::string connector,
                                                   const StreamConfiguration& configuration,
                                                   StreamDelegate& delegate,
                                                   std::function<void(CaptureStream*)> live) {
    return std::make_unique<PipeWireStream>(loop, session, std::move(connector), configuration,
                                            delegate, std::move(live));
}

}  // namespace quillfen::gnome
