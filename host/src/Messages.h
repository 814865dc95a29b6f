#pragma once
// The message catalogue that Localize reads. An evaluation reads one
// catalogue from its first message to its end, so that the texts it was
// given stay valid while it runs; a catalogue replaced meanwhile is freed
// when the last evaluation reading it ends.
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace Korvel::Runtime {

using Catalogue = std::map<std::string, std::string, std::less<>>; // looked up by the key's own characters

// While one lives on a thread, that thread's Localize reads the catalogue
// that was current at its first call under the pin.
class MessagesPin {
public:
    MessagesPin() noexcept;
    ~MessagesPin();
    MessagesPin(const MessagesPin&) = delete;
    MessagesPin& operator=(const MessagesPin&) = delete;

    std::shared_ptr<const Catalogue>& Held() noexcept { return held_; }

private:
    std::shared_ptr<const Catalogue> held_;
    MessagesPin* saved_;
};

} // namespace Korvel::Runtime
