// The session through Mutter's own interfaces: a RemoteDesktop session with a ScreenCast session
// tied to it, which records one monitor. Made at once, so that its virtual devices exist before
// the first event.
#pragma once

#include <memory>

#include "platform/gnome/Bus.h"
#include "platform/gnome/Session.h"

namespace quillfen::gnome {

// Mutter's interfaces answer on the bus; otherwise the reason they do not, in a few words.
bool mutterAnswers(Bus& bus, std::string& whyNot);

std::unique_ptr<Session> makeMutterSession(Bus& bus);

}  // namespace quillfen::gnome
