// Messages: the registered catalogue names, and the texts Localize reads.
#include "Messages.h"
#include "Registry.h"

#include "Korvel/Runtime/Runtime.h"
#include "Korvel/System.h"

#include <atomic>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace Korvel {
namespace System::L10N {

namespace {
using Runtime::Catalogue;

struct Messages {
    std::shared_mutex mutex;
    std::shared_ptr<const Catalogue> texts = std::make_shared<Catalogue>();
    // Until texts are set, every lookup answers the default: no lock needed.
    std::atomic<bool> anySet{false};
};
Messages& TheMessages()
{
    static auto* messages = new Messages();
    return *messages;
}

std::shared_ptr<const Catalogue> CurrentTexts(Messages& messages)
{
    std::shared_lock lock(messages.mutex);
    return messages.texts;
}

thread_local Runtime::MessagesPin* currentPin = nullptr;
} // namespace

LibraryRegistrant::LibraryRegistrant(const char* catalogueName)
{
    // Made by a plug-in's static initialiser, inside the system loader.
    try {
        Runtime::Registry::Get().AddCatalogue(catalogueName ? catalogueName : "");
    } catch (...) {
        if (!Runtime::LoadingPlugin::Defer()) throw;
    }
}

const char* Localize(const char*, const char* key, const char* defaultText, const char*, LocalizeCallback)
{
    Messages& messages = TheMessages();
    if (!messages.anySet.load(std::memory_order_acquire)) return defaultText;
    const Catalogue* texts = nullptr;
    if (Runtime::MessagesPin* pin = currentPin) {
        if (!pin->Held()) pin->Held() = CurrentTexts(messages);
        texts = pin->Held().get();
    } else {
        // Outside an evaluation the text lives until this thread's next call.
        thread_local std::shared_ptr<const Catalogue> lastRead;
        lastRead = CurrentTexts(messages);
        texts = lastRead.get();
    }
    auto it = texts->find(std::string_view(key ? key : ""));
    return it == texts->end() ? defaultText : it->second.c_str();
}

void SetMessages(std::map<std::string, std::string> texts)
{
    Messages& messages = TheMessages();
    auto catalogue = std::make_shared<Catalogue>();
    catalogue->merge(texts); // moves the entries, copies no text
    std::shared_ptr<const Catalogue> replaced = std::move(catalogue);
    {
        std::unique_lock lock(messages.mutex);
        messages.texts.swap(replaced);
        messages.anySet.store(true, std::memory_order_release);
    }
    // `replaced` goes here, or with the last evaluation still reading it.
}

} // namespace System::L10N

namespace Runtime {

MessagesPin::MessagesPin() noexcept : saved_(System::L10N::currentPin) { System::L10N::currentPin = this; }
MessagesPin::~MessagesPin() { System::L10N::currentPin = saved_; }

void SetMessages(std::map<std::string, std::string> messages) { System::L10N::SetMessages(std::move(messages)); }

} // namespace Runtime
} // namespace Korvel
