// NullItem: classifies each `Item` value as null, invalid or valid. Per
// value: `NullFlags` (the host's null test), `InvalidFlags` (not the host's
// validity test) and a `Description` text from the message catalogue. The
// two flags are the host's independent answers; the text names the null
// case first. Null values are classified like any other, and a port with no
// value at all reads as null.
#include "Toolkit.h"

namespace Korvel::ListManagement {

namespace {
constexpr MessageText kValidObject{"NullItemNode::ValidObject", "Valid Object", "ListManagement -> NullItemNode"};
constexpr MessageText kNullObject{"NullItemNode::Null", "Null Object", "ListManagement -> NullItemNode"};
constexpr MessageText kInvalidObject{"NullItemNode::InvalidObject", "Invalid Object", "ListManagement -> NullItemNode"};
} // namespace

class NullItemNodeLogic final : public SingularNode {
    using T = NullItemNodeTemplate;

public:
    bool ExecuteSingular(NodeSingularExecutionData* data) override
    {
        const ObjectProxy* value = data->GetProxyFromInputMap(PortName<&T::GetItemInputName>());
        const unsigned tag = data->GetHelper()->GetTag();

        const bool isNull = ObjectProxyUtility::IsNull(value);
        ObjectProxy* nullFlag = Rule::BooleanObjectProxy::CreateObjectProxy(tag, isNull);
        const bool invalid = !ObjectProxyUtility::IsValid(value);
        ObjectProxy* invalidFlag = Rule::BooleanObjectProxy::CreateObjectProxy(tag, invalid);

        const int kind = isNull ? 1 : invalid ? 2 : 0;
        ObjectProxy* description = Describe(tag, kind);

        ProxyMap outputs;
        outputs.emplace(PortName<&T::GetNullFlagsOutputName>(), nullFlag);
        outputs.emplace(PortName<&T::GetInvalidFlagsOutputName>(), invalidFlag);
        outputs.emplace(PortName<&T::GetDescriptionOutputName>(), description);
        data->AddOutput(outputs);
        return true;
    }

    // The text is asked of the catalogue in every combination (it may change
    // between runs), but a string is made of it only when it is not the
    // default, whose string is made once.
    static ObjectProxy* Describe(unsigned tag, int kind)
    {
        static const MessageText* const kinds[] = {&kValidObject, &kNullObject, &kInvalidObject};
        static const UString defaults[] = {UString(kValidObject.defaultText), UString(kNullObject.defaultText),
                                           UString(kInvalidObject.defaultText)};
        const MessageText& message = *kinds[kind];
        const char* text =
            System::L10N::Localize(__FILE__, message.key, message.defaultText, message.comment, nullptr);
        if (text == message.defaultText) return Rule::StringObjectProxy::CreateObjectProxy(tag, defaults[kind]);
        return Rule::StringObjectProxy::CreateObjectProxy(tag, UString(text));
    }

    // Nulls are what this node is for: the host must not skip them.
    bool CanProcessNullInput(const UString&) const override { return true; }
};

ORDWYN_REGISTER_NODE_LOGIC(NullItemNodeLogic)

} // namespace Korvel::ListManagement
