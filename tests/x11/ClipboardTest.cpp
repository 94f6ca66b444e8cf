// The clipboard helper on a private Xvfb, against an Xlib client that copies and pastes as an
// application does: what it copies comes out of the helper, what the helper is given it pastes.
#include <gtest/gtest.h>
// After the test framework, whose names the X headers' macros (None) would replace.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/support/Subprocess.h"
#include "tests/support/XInputClient.h"
#include "tests/support/Xvfb.h"

namespace quillfen::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::size_t kLimit = std::size_t{1} << 20;

// How an application answers a request for UTF8_STRING: the text whole; in increments (INCR), as
// applications answer for large texts; in increments that never end (the text over and over,
// never the empty piece); or with a property of another type and format.
struct Answer {
    enum Kind { Whole, InPieces, EndlessPieces, OtherType } kind = Whole;
    std::size_t pieceBytes = std::size_t{64} * 1024;
    const char* type = "INTEGER";  // OtherType's
    int format = 32;
};

// An application's side of the clipboard: it copies (owns CLIPBOARD and answers requests for
// UTF8_STRING on a thread of its own) and pastes (asks the owner for UTF8_STRING and reads it).
class ClipboardClient {
public:
    explicit ClipboardClient(const std::string& display)
        : display_(XOpenDisplay(display.c_str())),
          window_(XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0)),
          clipboard_(XInternAtom(display_, "CLIPBOARD", False)),
          utf8_(XInternAtom(display_, "UTF8_STRING", False)),
          targets_(XInternAtom(display_, "TARGETS", False)),
          property_(XInternAtom(display_, "PASTED", False)) {
        // A requestor's window may be gone by the time a piece is written to it, as the helper
        // leaves a transfer it gives up.
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    }
    ~ClipboardClient() {
        stop_ = true;
        if (owner_.joinable()) owner_.join();
        XCloseDisplay(display_);
    }

    void copy(std::string text, Answer answer = {}) {
        copied_ = std::move(text);
        answer_ = answer;
        otherType_ = XInternAtom(display_, answer.type, False);
        XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
        XSync(display_, False);
        owner_ = std::thread([this] { serve(); });
    }

    // The owner's text as `target`, or nothing when it gives none within 5 s.
    std::optional<std::string> paste(const char* target = "UTF8_STRING") {
        XConvertSelection(display_, clipboard_, XInternAtom(display_, target, False), property_,
                          window_, CurrentTime);
        XFlush(display_);
        XEvent event;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!XCheckTypedWindowEvent(display_, window_, SelectionNotify, &event)) {
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(2ms);
        }
        if (event.xselection.property == None) return std::nullopt;
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(display_, window_, property_, 0, 1 << 22, True, AnyPropertyType, &type,
                           &format, &count, &after, &data);
        std::string text;
        if (type == XA_ATOM) {
            for (unsigned long i = 0; i < count; ++i) {
                char* name = XGetAtomName(display_, reinterpret_cast<Atom*>(data)[i]);
                text += std::string(name) + " ";
                XFree(name);
            }
        } else if (data) {
            text.assign(reinterpret_cast<char*>(data), count);
        }
        if (data) XFree(data);
        return text;
    }

    int requestsAnswered() const { return requests_; }
    int piecesSent() const { return pieces_; }

private:
    void serve() {
        while (!stop_) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == PropertyNotify) nextPiece(event.xproperty);
                if (event.type != SelectionRequest) continue;
                const XSelectionRequestEvent& request = event.xselectionrequest;
                XSelectionEvent notify{};
                notify.type = SelectionNotify;
                notify.requestor = request.requestor;
                notify.selection = request.selection;
                notify.target = request.target;
                notify.time = request.time;
                notify.property = None;
                if (request.target == utf8_) ++requests_;
                if (request.target == utf8_ && answer_.kind == Answer::OtherType) {
                    // A number for 32 bits a unit, else the text's bytes as they are.
                    const long number = 42;
                    const auto* data = answer_.format == 32
                                           ? reinterpret_cast<const unsigned char*>(&number)
                                           : reinterpret_cast<const unsigned char*>(copied_.data());
                    const int units =
                        answer_.format == 32 ? 1 : int(copied_.size()) * 8 / answer_.format;
                    XChangeProperty(display_, request.requestor, request.property, otherType_,
                                    answer_.format, PropModeReplace, data, units);
                    notify.property = request.property;
                } else if (request.target == utf8_ && answer_.kind != Answer::Whole) {
                    // The size first; each piece once the requestor has deleted the one before.
                    XSelectInput(display_, request.requestor, PropertyChangeMask);
                    const long size = long(copied_.size());
                    XChangeProperty(display_, request.requestor, request.property,
                                    XInternAtom(display_, "INCR", False), 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(&size), 1);
                    piece_ = {request.requestor, request.property, 0};
                    notify.property = request.property;
                } else if (request.target == utf8_) {
                    XChangeProperty(display_, request.requestor, request.property, utf8_, 8,
                                    PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(copied_.data()),
                                    int(copied_.size()));
                    notify.property = request.property;
                }
                XSendEvent(display_, request.requestor, False, 0,
                           reinterpret_cast<XEvent*>(&notify));
                XFlush(display_);
            }
            std::this_thread::sleep_for(2ms);
        }
    }

    void nextPiece(const XPropertyEvent& event) {
        if (event.window != piece_.requestor || event.atom != piece_.property ||
            event.state != PropertyDelete || piece_.requestor == None)
            return;
        if (answer_.kind == Answer::EndlessPieces && piece_.offset == copied_.size())
            piece_.offset = 0;
        const std::size_t length = std::min(answer_.pieceBytes, copied_.size() - piece_.offset);
        XChangeProperty(display_, piece_.requestor, piece_.property, utf8_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(copied_.data() + piece_.offset),
                        int(length));
        piece_.offset += length;
        ++pieces_;
        if (length == 0) piece_ = {};  // the empty piece ends it
        XFlush(display_);
    }

    struct Piece {
        Window requestor = None;
        Atom property = None;
        std::size_t offset = 0;
    };

    ::Display* display_;
    Window window_;
    Atom clipboard_, utf8_, targets_, property_;
    std::string copied_;
    Answer answer_;
    Atom otherType_ = None;
    std::atomic<int> requests_{0}, pieces_{0};
    Piece piece_;  // the transfer in increments under way
    std::atomic<bool> stop_{false};
    std::thread owner_;
};

std::string helperPath() {
    return agentPath().substr(0, agentPath().rfind('/')) + "/clipboard";
}

class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        helper = std::make_unique<Subprocess>(
            helperPath(), std::vector<std::string>{},
            std::map<std::string, std::string>{{"DISPLAY", server.display()}});
        ASSERT_GT(helper->pid(), 0);
        ASSERT_EQ(next(), (json{{"ready", true}}));
    }

    // The next message of the helper, or null after 5 s.
    json next() {
        const auto line = helper->nextLine(5s);
        return line ? json::parse(*line, nullptr, false) : json();
    }

    Xvfb server{640, 480};
    std::unique_ptr<Subprocess> helper;
};

TEST_F(ClipboardTest, WhatAnApplicationCopiesComesOutUpToTheLimit) {
    const std::string texts[] = {"héllo ✓ 😀\nsecond line", std::string(kLimit, 'x')};
    for (const std::string& text : texts) {
        ClipboardClient application(server.display());
        application.copy(text);
        EXPECT_EQ(next(), (json{{"text", text}})) << text.size();
    }
    ClipboardClient large(server.display());
    large.copy(std::string(kLimit + 1, 'y'));
    EXPECT_EQ(next(), (json{{"tooLarge", true}}));
}

TEST_F(ClipboardTest, TextGivenInIncrementsComesOutWholeUpToTheLimit) {
    std::string text;
    while (text.size() < 300'000) text += "line " + std::to_string(text.size()) + " ✓\n";
    ClipboardClient application(server.display());
    application.copy(text, {Answer::InPieces});
    EXPECT_EQ(next(), (json{{"text", text}}));
    ClipboardClient large(server.display());
    large.copy(std::string(kLimit + 1, 'z'), {Answer::InPieces});
    EXPECT_EQ(next(), (json{{"tooLarge", true}}));
}

TEST_F(ClipboardTest, APropertyOfAnyOtherTypeThanUtf8TextIsIgnored) {
    const Answer others[] = {{Answer::OtherType, 0, "INTEGER", 32},
                             {Answer::OtherType, 0, "STRING", 8},
                             {Answer::OtherType, 0, "UTF8_STRING", 16},
                             {Answer::OtherType, 0, "image/png", 8}};
    for (const Answer& answer : others) {
        ClipboardClient application(server.display());
        application.copy("abcd", answer);
        ASSERT_TRUE(eventually([&] { return application.requestsAnswered() > 0; }, 5s))
            << answer.type;
    }
    ClipboardClient text(server.display());
    text.copy("text at last");
    EXPECT_EQ(next(), (json{{"text", "text at last"}})) << "nothing came out before it";
}

// An owner that never ends its increments is followed up to the limit or for a few seconds, and
// the helper then leaves it and takes what is copied next.
TEST_F(ClipboardTest, IncrementsThatNeverEndAreGivenUp) {
    const auto leftAlone = [](const ClipboardClient& owner) {
        return eventually(
            [&] {
                const int sent = owner.piecesSent();
                std::this_thread::sleep_for(300ms);
                // cppcheck-suppress knownConditionTrueFalse ; the owner's thread counts them
                return owner.piecesSent() == sent;
            },
            6s);
    };
    ClipboardClient large(server.display());
    const Answer endless{Answer::EndlessPieces};
    large.copy(std::string(endless.pieceBytes, 'x'), endless);
    EXPECT_EQ(next(), (json{{"tooLarge", true}}));
    EXPECT_TRUE(leftAlone(large));
    // A megabyte's pieces, the one past it, and one more asked for by reading that.
    EXPECT_LE(std::size_t(large.piecesSent()), kLimit / endless.pieceBytes + 2);

    ClipboardClient trickle(server.display());
    trickle.copy("tiny", {Answer::EndlessPieces, 1});
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return trickle.piecesSent() > 10; }, 5s));
    EXPECT_TRUE(leftAlone(trickle));
    const auto followed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(followed, std::chrono::seconds(6));
    EXPECT_GT(trickle.piecesSent(), 10);

    ClipboardClient text(server.display());
    text.copy("after them");
    EXPECT_EQ(next(), (json{{"text", "after them"}})) << "nothing came of the trickle";
}

TEST_F(ClipboardTest, WhatItIsGivenAnApplicationPastesWhileItIsOurs) {
    ClipboardClient application(server.display());
    const std::string text = "from the page: naïve ✓\ttab";
    ASSERT_TRUE(helper->send(json{{"text", text}}.dump() + "\n"));
    EXPECT_TRUE(eventually([&] { return application.paste() == text; }, 5s));
    const auto targets = application.paste("TARGETS");
    ASSERT_TRUE(targets);
    EXPECT_NE(targets->find("UTF8_STRING"), std::string::npos) << *targets;
    EXPECT_EQ(application.paste("image/png"), std::nullopt) << "text only";

    // Bad lines change nothing; another owner takes over and is reported, not echoed back.
    ASSERT_TRUE(helper->send("not json\n{\"text\":5}\n[1]\n"));
    EXPECT_EQ(application.paste(), text);
    ClipboardClient other(server.display());
    other.copy("another's");
    EXPECT_EQ(next(), (json{{"text", "another's"}}));
    EXPECT_EQ(application.paste(), "another's");

    helper->closeInput();
    EXPECT_EQ(helper->wait(5s), 0);
}

}  // namespace
}  // namespace quillfen::testing
