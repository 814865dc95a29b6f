#pragma once
#include "Korvel/Export.h"
// Host value proxies: scalars, lists (composites) and nulls of any type.
// Proxies live in the arena of the evaluation that made them; nodes never
// free one.
#include "Korvel/OM.h"
#include "Korvel/Rule/Identifier.h"
#include "Korvel/Rule/PortInput.h"

#include <cstdint>
#include <string>

#pragma GCC visibility push(default)

namespace Korvel::Rule {

inline constexpr OM::ClassId CompositeObjectProxyClassId = OM::ClassIds::CompositeObjectProxy;

// A proxy is small: an integer takes 16 bytes, its class id, null flag,
// kind and mark packed beside the table pointer, and its value after them.
// Only lists and generic objects, whose type may be any, store their type,
// as its 32-bit number in the place of the value: a list takes 40 bytes.
class KORVEL_API ObjectProxy : public OM::Object {
public:
    static constexpr OM::ClassId ThisClassId = OM::ClassIds::ObjectProxy;

    enum class Kind : std::uint8_t { Object, Integer, Double, Boolean, String, List };

    bool isNull = false;

    Identifier GetIdentifier() const noexcept;
    Kind GetKind() const noexcept { return static_cast<Kind>(bits_ & kKindBits); }

    int GetIntegerProperty(const UString& name) const noexcept;
    bool GetBooleanProperty(const UString& name) const noexcept;
    void SetPropertyValue(const UString& name, int value) noexcept;
    void SetPropertyValue(const UString& name, bool value) noexcept;

    virtual bool IsEqual(const ObjectProxy* other) const;

    // Host side: a value can be marked not valid without changing its kind.
    bool IsMarkedValid() const noexcept { return (bits_ & kInvalidBit) == 0; }
    void MarkInvalid() noexcept { bits_ |= kInvalidBit; }

    // The value as the host reads it for integer and boolean access.
    int ReadInteger() const noexcept;
    bool ReadBoolean() const noexcept;
    double ReadNumber() const noexcept; // Integer or Double only

    ~ObjectProxy() override = default;

protected:
    ObjectProxy(OM::ClassId id, Kind kind) noexcept : OM::Object(id), bits_(static_cast<std::uint8_t>(kind)) {}

    static constexpr std::uint8_t kKindBits = 0x0f;
    static constexpr std::uint8_t kInvalidBit = 0x80;
    std::uint8_t bits_;
    // The value of an integer or a boolean; a double keeps its own.
    union Small {
        std::int32_t integer;
        bool boolean;
        std::uint32_t type; // a list's or a generic object's, as Identifier::Number()
    } small_{};

    friend class ObjectProxyUtility;
};

class KORVEL_API CompositeObjectProxy : public ObjectProxy {
public:
    static constexpr OM::ClassId ThisClassId = OM::ClassIds::CompositeObjectProxy;
    explicit CompositeObjectProxy(Identifier type) noexcept : ObjectProxy(ThisClassId, Kind::List), items_()
    {
        small_.type = type.Number();
    }
    CompositeObjectProxy(const CompositeObjectProxy&) = delete;
    CompositeObjectProxy& operator=(const CompositeObjectProxy&) = delete;
    ~CompositeObjectProxy() override
    {
        if (!HoldsRoom()) items_.~ProxyList();
    }

    // Appends the items, in order, to `out` (meant to be empty).
    void Get(ProxyList& out) const { out.insert(out.end(), items_.begin(), items_.end()); }
    // A null pointer is no value, and no way of filling a list takes one:
    // Set and Append refuse it (Runtime::BadRequest; inside a node's run,
    // where the node is at fault, the host's AssertionFailed), leaving the
    // list as it was.
    void Set(const ProxyList& items)
    {
        RefuseNullItems(items);
        if (items.size() > items_.capacity() && HoldsRoom()) {
            items_.clear(); // overwritten next: nothing to carry over
            LeaveRoom(items.size());
        }
        items_ = items;
    }
    void Set(ProxyList&& items)
    {
        RefuseNullItems(items);
        if (HoldsRoom()) {
            items_.clear();
            LeaveRoom(0);
        }
        items_ = std::move(items);
    }
    void Append(ObjectProxy* item)
    {
        if (!item) [[unlikely]]
            RefuseNullItem(items_.size());
        if (items_.size() == items_.capacity() && HoldsRoom()) LeaveRoom(2 * items_.size());
        items_.push_back(item);
    }
    void Reserve(std::size_t count)
    {
        if (count > items_.capacity() && HoldsRoom()) LeaveRoom(count);
        items_.reserve(count);
    }
    int GetCount() const noexcept { return static_cast<int>(items_.size()); }
    // Host side: read access without a copy.
    const ProxyList& Items() const noexcept { return items_; }
    Identifier Type() const noexcept { return Identifier::Numbered(small_.type); }
    // Host side: the items are in the room right after this proxy, where the
    // arena placed them when the list was made for a known count (a list of
    // a document). That room is no block of the heap: it is never freed, and
    // a list that outgrows it moves its items to the heap first.
    bool HoldsRoom() const noexcept { return items_.data() == reinterpret_cast<ObjectProxy* const*>(this + 1); }

private:
    // Throws for the first null pointer among `items`, if any.
    static void RefuseNullItems(const ProxyList& items);
    [[noreturn, gnu::cold]] static void RefuseNullItem(std::size_t position);
    // Moves the items to the heap, with room for `capacity` of them.
    void LeaveRoom(std::size_t capacity);
    // In a union, so that the vector is destroyed only when its items are on
    // the heap: the room belongs to the arena, which frees it with its block.
    union {
        ProxyList items_;
    };
};

class KORVEL_API IntegerObjectProxy : public ObjectProxy {
public:
    static constexpr OM::ClassId ThisClassId = OM::ClassIds::IntegerObjectProxy;
    explicit IntegerObjectProxy(std::int32_t value) noexcept;
    // 0 for a null pointer, a null, a string or a list; Doubles truncate.
    static int GetInteger(const ObjectProxy* proxy) noexcept;
    static IntegerList GetIntegers(const CompositeObjectProxy* list);
    // Makes an integer owned by the execution whose helper answered `tag`.
    static IntegerObjectProxy* CreateObjectProxy(unsigned tag, int value);
};

class KORVEL_API DoubleObjectProxy : public ObjectProxy {
public:
    static constexpr OM::ClassId ThisClassId = OM::ClassIds::DoubleObjectProxy;
    explicit DoubleObjectProxy(double value) noexcept;
    double Value() const noexcept { return number_; }

private:
    double number_;
    friend class ObjectProxy;
};

class KORVEL_API BooleanObjectProxy : public ObjectProxy {
public:
    static constexpr OM::ClassId ThisClassId = OM::ClassIds::BooleanObjectProxy;
    explicit BooleanObjectProxy(bool value) noexcept;
    static bool GetBoolean(const ObjectProxy* proxy) noexcept;
    // Makes a boolean owned by the execution whose helper answered `tag`.
    static BooleanObjectProxy* CreateObjectProxy(unsigned tag, bool value);
};

class KORVEL_API StringObjectProxy : public ObjectProxy {
public:
    static constexpr OM::ClassId ThisClassId = OM::ClassIds::StringObjectProxy;
    explicit StringObjectProxy(std::string_view text);
    const std::string& GetText() const noexcept { return text_; }
    static StringObjectProxy* CreateObjectProxy(unsigned tag, const UString& text);

private:
    std::string text_;
};

// A value of no scalar class, of any type: what the factory makes for a type
// it does not know, and the generic null.
class KORVEL_API TypedObjectProxy final : public ObjectProxy {
public:
    explicit TypedObjectProxy(Identifier type) noexcept : ObjectProxy(ThisClassId, Kind::Object) { small_.type = type.Number(); }
    Identifier Type() const noexcept { return Identifier::Numbered(small_.type); }
};

class KORVEL_API IntegerObjectProxyTemplate {
public:
    static Identifier GetIdentifier();
    static UString GetValuePropertyAttributeName();
};

class KORVEL_API BooleanObjectProxyTemplate {
public:
    static Identifier GetIdentifier();
    static UString GetValuePropertyAttributeName();
};

class KORVEL_API Factory {
public:
    // A new scalar of `type` (Integer, Double, Boolean, String; anything else
    // gives a generic object), not null, with a zero value.
    static ObjectProxy* CreateObjectProxy(OM::Object* owner, const Identifier& type);
    // A new empty list, whatever `type` names; `type` is what it reports.
    static CompositeObjectProxy* CreateCompositeObjectProxy(OM::Object* owner, const Identifier& type);
};

class KORVEL_API ObjectProxyUtility {
public:
    static bool IsNull(const ObjectProxy* v) noexcept;  // a null pointer counts as null
    static bool IsValid(const ObjectProxy* v) noexcept; // false for nulls and invalid values
    static ObjectProxy* GetNull(const ObjectProxy* v);  // a new null of v's class and type
    static bool IsSimilar(const ObjectProxy* a, const ObjectProxy* b);
    static void RemoveNull(PortInput& port);
};

} // namespace Korvel::Rule

#pragma GCC visibility pop
