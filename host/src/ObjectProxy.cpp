// Value semantics of the host's proxies.
#include "Arena.h"
#include "Ascii.h"
#include "Context.h"

#include "Korvel/Checking.h"
#include "Korvel/Rule/ObjectProxy.h"
#include "Korvel/Runtime/Runtime.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace Korvel::Rule {

namespace {

const char kValueAttribute[] = "Value";

// Called for every property read: a length test and a fixed-size compare.
bool IsValueAttribute(const UString& name) noexcept
{
    const std::string& text = name.str();
    // The array's size counts its terminator, hence the - 1: 6 bytes give a length of 5. The
    // length is tested first, so memcmp never reads past a shorter text. The match is exact:
    // "value" or "Value " is not the attribute.
    return text.size() == sizeof kValueAttribute - 1 && std::memcmp(text.data(), kValueAttribute, sizeof kValueAttribute - 1) == 0;
}

bool IsNumber(ObjectProxy::Kind k) noexcept { return k == ObjectProxy::Kind::Integer || k == ObjectProxy::Kind::Double; }

// Converts toward zero and saturates, since casting a double outside int's range is undefined
// behaviour. So -2.7 gives -2, 3e9 gives 2147483647, and NaN, which would fail both range tests
// and reach the cast, gives 0.
int Truncate(double d) noexcept
{
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return std::numeric_limits<int>::max();
    if (d <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(d);
}

// The stored value of any proxy, read here without a call through the
// exported accessors (which a shared library must call through its PLT).
struct Stored : ObjectProxy {
    // Named through Stored so that access to the protected member is granted; the pointer's type
    // is still that of a member of ObjectProxy, so it applies to any proxy and none has to be a
    // Stored.
    static constexpr auto small = &Stored::small_;
};
// The cast is unchecked: call it only once GetKind() has returned Double.
double DoubleOf(const ObjectProxy& p) noexcept { return static_cast<const DoubleObjectProxy&>(p).Value(); }

// Null comes before the kind, so a null proxy reads as 0 whatever value it still stores. Strings,
// lists and objects read as 0 too; text is not parsed.
int IntegerOf(const ObjectProxy& p) noexcept
{
    if (p.isNull) return 0;
    const auto& value = p.*Stored::small;
    switch (p.GetKind()) {
    case ObjectProxy::Kind::Integer: return value.integer;
    case ObjectProxy::Kind::Double: return Truncate(DoubleOf(p));
    case ObjectProxy::Kind::Boolean: return value.boolean ? 1 : 0;
    default: return 0;
    }
}

bool BooleanOf(const ObjectProxy& p) noexcept
{
    if (p.isNull) return false;
    const auto& value = p.*Stored::small;
    switch (p.GetKind()) {
    case ObjectProxy::Kind::Integer: return value.integer != 0;
    // Tests the double itself, not its truncated value: 0.4 is true here although IntegerOf gives
    // 0 for it. NaN is unequal to 0.0 and so is true as well.
    case ObjectProxy::Kind::Double: return DoubleOf(p) != 0.0;
    case ObjectProxy::Kind::Boolean: return value.boolean;
    default: return false;
    }
}

// Does not look at isNull, unlike IntegerOf and BooleanOf: a null number yields whatever it
// stores. CompareShallow settles nulls before it calls this. A boolean gives 0.0, not 1.0.
double NumberOf(const ObjectProxy& p) noexcept
{
    if (p.GetKind() == ObjectProxy::Kind::Integer) return (p.*Stored::small).integer;
    if (p.GetKind() == ObjectProxy::Kind::Double) return DoubleOf(p);
    return 0.0;
}

// Two non-null integers, the commonest pair: alike (and equal) exactly when
// their values are, since int32 values differ by at least 1 when they differ.
bool BothIntegers(const ObjectProxy* a, const ObjectProxy* b) noexcept
{
    return !a->isNull && !b->isNull && a->GetKind() == ObjectProxy::Kind::Integer &&
           b->GetKind() == ObjectProxy::Kind::Integer;
}

// Compares two scalars (or a list against anything, which differs unless
// both are lists: the caller descends into those). Returns false when the
// pair decides the answer as "not alike"; sets `descend` for two lists.
template <bool Similar> bool CompareShallow(const ObjectProxy* a, const ObjectProxy* b, bool& descend) noexcept
{
    descend = false;
    using K = ObjectProxy::Kind;
    // Settled before the kinds, because a null's stored value means nothing. For similarity two
    // nulls match whatever their types; for equality the types must agree too, so a null integer
    // and a null double are similar but not equal.
    if (a->isNull || b->isNull) {
        if (Similar) return a->isNull && b->isNull;
        return a->isNull && b->isNull && a->GetIdentifier() == b->GetIdentifier();
    }
    K ka = a->GetKind(), kb = b->GetKind();
    if (ka == K::List || kb == K::List) {
        if (ka != kb) return false;
        // Only the lengths are compared here; the items are left to the caller. The lists' own
        // type identifiers take no part, so two non-null lists declared with different types can
        // still be equal.
        auto& la = static_cast<const CompositeObjectProxy*>(a)->Items();
        auto& lb = static_cast<const CompositeObjectProxy*>(b)->Items();
        if (la.size() != lb.size()) return false;
        descend = true;
        return true;
    }
    if (Similar) {
        // Integers and doubles mix here, as they do not under strict equality: 3 and 3.0 are
        // similar but not equal. The tolerance is absolute, not scaled to the size of the numbers.
        if (IsNumber(ka) && IsNumber(kb)) return std::fabs(NumberOf(*a) - NumberOf(*b)) <= 1e-9;
        if (ka != kb) return false;
        if (ka == K::String)
            return Ascii::SameIgnoringCase(static_cast<const StringObjectProxy*>(a)->GetText(),
                                         static_cast<const StringObjectProxy*>(b)->GetText());
        if (ka == K::Boolean) return BooleanOf(*a) == BooleanOf(*b);
        return false;
    }
    // Strict equality never converts between kinds: integer 1, double 1.0 and boolean true all
    // differ from one another.
    if (ka != kb) return false;
    switch (ka) {
    case K::Integer: return IntegerOf(*a) == IntegerOf(*b);
    case K::Double: return NumberOf(*a) == NumberOf(*b);
    case K::Boolean: return BooleanOf(*a) == BooleanOf(*b);
    case K::String:
        return static_cast<const StringObjectProxy*>(a)->GetText() == static_cast<const StringObjectProxy*>(b)->GetText();
    // An object's contents are not examined, so it equals only itself.
    default: return a == b;
    }
}

// Walks both trees side by side with an explicit stack: nesting depth is
// bounded only by memory.
template <bool Similar> bool Compare(const ObjectProxy* a, const ObjectProxy* b)
{
    bool descend = false;
    // Scalars, and lists of different lengths, are settled here before any stack is allocated.
    if (!CompareShallow<Similar>(a, b, descend)) return false;
    if (!descend) return true;
    // A frame points into the proxies' own item lists, so neither tree may change during the walk.
    // One index serves both lists because CompareShallow lets a pair through only when their sizes
    // match.
    struct Frame {
        const ProxyList* a;
        const ProxyList* b;
        std::size_t i;
    };
    std::vector<Frame, Memory::SMAlloc<Frame>> stack;
    stack.push_back({&static_cast<const CompositeObjectProxy*>(a)->Items(),
                     &static_cast<const CompositeObjectProxy*>(b)->Items(), 0});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.i == f.a->size()) {
            stack.pop_back();
            continue;
        }
        const ObjectProxy* x = (*f.a)[f.i];
        const ObjectProxy* y = (*f.b)[f.i];
        // Advance before the push below: push_back may move the stack's storage and leave f
        // dangling. x and y are copied out of the frame for the same reason. When the nested pair
        // has been popped, the walk resumes at the next item.
        ++f.i;
        Runtime::Step();
        // Items are dereferenced without a test, so a list must hold no null pointers (see
        // RefuseNullItems). The first pair that differs ends the whole walk.
        if (!CompareShallow<Similar>(x, y, descend)) return false;
        if (descend)
            stack.push_back({&static_cast<const CompositeObjectProxy*>(x)->Items(),
                             &static_cast<const CompositeObjectProxy*>(y)->Items(), 0});
    }
    return true;
}

} // namespace

int ObjectProxy::ReadInteger() const noexcept { return IntegerOf(*this); }
bool ObjectProxy::ReadBoolean() const noexcept { return BooleanOf(*this); }
double ObjectProxy::ReadNumber() const noexcept { return NumberOf(*this); }

int ObjectProxy::GetIntegerProperty(const UString& name) const noexcept
{
    // Any other property name reads as 0, just as a value with no integer reading does; the caller
    // cannot tell the two apart.
    return IsValueAttribute(name) ? IntegerOf(*this) : 0;
}

bool ObjectProxy::GetBooleanProperty(const UString& name) const noexcept
{
    return IsValueAttribute(name) ? BooleanOf(*this) : false;
}

// Converts to the proxy's own kind and never changes that kind: 5 written to a boolean stores
// true. An unknown name, or a string, list or object, leaves the proxy untouched, its null mark
// included.
void ObjectProxy::SetPropertyValue(const UString& name, int value) noexcept
{
    if (!IsValueAttribute(name)) return;
    switch (GetKind()) {
    case Kind::Integer: small_.integer = value; break;
    case Kind::Double: static_cast<DoubleObjectProxy*>(this)->number_ = value; break;
    case Kind::Boolean: small_.boolean = value != 0; break;
    default: return;
    }
    // Reached only when a value was stored: writing to a null proxy makes it non-null.
    isNull = false;
}

void ObjectProxy::SetPropertyValue(const UString& name, bool value) noexcept
{
    if (!IsValueAttribute(name)) return;
    switch (GetKind()) {
    case Kind::Integer: small_.integer = value ? 1 : 0; break;
    case Kind::Double: static_cast<DoubleObjectProxy*>(this)->number_ = value ? 1.0 : 0.0; break;
    case Kind::Boolean: small_.boolean = value; break;
    default: return;
    }
    isNull = false;
}

bool ObjectProxy::IsEqual(const ObjectProxy* other) const
{
    if (!other) return false;
    Runtime::Step(); // nodes compare pairs in loops of their own
    // A shortcut only: Compare<false> would give the same answer for two non-null integers.
    if (BothIntegers(this, other)) return (this->*Stored::small).integer == (other->*Stored::small).integer;
    return Compare<false>(this, other);
}

Identifier ObjectProxy::GetIdentifier() const noexcept
{
    switch (GetKind()) {
    case Kind::Integer: return Types::Integer();
    case Kind::Double: return Types::Double();
    case Kind::Boolean: return Types::Boolean();
    case Kind::String: return Types::String();
    // Lists and objects carry their identifier with them, as one kind covers many types; for the
    // scalar kinds above, the kind alone determines it.
    case Kind::List: return static_cast<const CompositeObjectProxy*>(this)->Type();
    default: return static_cast<const TypedObjectProxy*>(this)->Type();
    }
}

void CompositeObjectProxy::RefuseNullItems(const ProxyList& items)
{
    // No branch per item (x | -x has its top bit set exactly when x is not
    // 0), so that the pass is vectorized; the place is looked for only when
    // there is one.
    std::uint64_t allSet = 1;
    for (const ObjectProxy* item : items) {
        const std::uint64_t x = reinterpret_cast<std::uintptr_t>(item);
        // For x = 8, 0 - x has its top bit set and the shift leaves 1; for x = 0 both halves are 0
        // and allSet drops to 0, where it stays. An empty list keeps the initial 1 and passes.
        allSet &= (x | (0 - x)) >> 63;
    }
    if (allSet) return;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!items[i]) RefuseNullItem(i);
}

void CompositeObjectProxy::RefuseNullItem(std::size_t position)
{
    // Inside a run the node put it there; outside one, the embedder.
    if (Runtime::CurrentContext().tag != 0)
        ERROR_assertion_failed(__FILE__, "a node logic put a null pointer into a list (item %zu)", position);
    throw Runtime::BadRequest("list item " + std::to_string(position) + " is a null pointer");
}

void CompositeObjectProxy::LeaveRoom(std::size_t capacity)
{
    ProxyList moved;
    // A capacity below the current size is raised to it, so no item is lost. The new storage is
    // obtained before items_ is touched: if that throws, the list is as it was.
    moved.reserve(std::max(capacity, items_.size()));
    moved.assign(items_.begin(), items_.end());
    // The room stays in the arena's block, marked for its walk to step over.
    Runtime::Arena::Abandon(items_.data(), items_.capacity() * sizeof(ObjectProxy*));
    // Constructed over the old vector without running its destructor, as its storage has just been
    // given up to the arena. A plain move assignment would make the vector release that storage
    // itself.
    new (&items_) ProxyList(std::move(moved));
}

IntegerObjectProxy::IntegerObjectProxy(std::int32_t value) noexcept : ObjectProxy(ThisClassId, Kind::Integer)
{
    small_.integer = value;
}

int IntegerObjectProxy::GetInteger(const ObjectProxy* proxy) noexcept { return proxy ? IntegerOf(*proxy) : 0; }

// Gives one entry per item, so positions match the list's: null items and items without an integer
// reading become 0 rather than being skipped. A null list gives an empty result.
IntegerList IntegerObjectProxy::GetIntegers(const CompositeObjectProxy* list)
{
    IntegerList values;
    if (!list) return values;
    values.reserve(list->Items().size());
    for (const ObjectProxy* item : list->Items()) values.push_back(IntegerOf(*item));
    return values;
}

DoubleObjectProxy::DoubleObjectProxy(double value) noexcept : ObjectProxy(ThisClassId, Kind::Double), number_(value) {}

BooleanObjectProxy::BooleanObjectProxy(bool value) noexcept : ObjectProxy(ThisClassId, Kind::Boolean)
{
    small_.boolean = value;
}

bool BooleanObjectProxy::GetBoolean(const ObjectProxy* proxy) noexcept { return proxy && BooleanOf(*proxy); }

namespace {
void CheckTag(unsigned tag)
{
    // Zero is refused separately because it is also the context's tag outside a run, where
    // comparing the two alone would let it through.
    if (tag == 0 || tag != Runtime::CurrentContext().tag)
        ERROR_assertion_failed(__FILE__, "%s", "a typed proxy was requested with the tag of no running execution");
}
} // namespace

IntegerObjectProxy* IntegerObjectProxy::CreateObjectProxy(unsigned tag, int value)
{
    CheckTag(tag);
    return Runtime::CurrentArena().Make<IntegerObjectProxy>(value);
}

BooleanObjectProxy* BooleanObjectProxy::CreateObjectProxy(unsigned tag, bool value)
{
    CheckTag(tag);
    return Runtime::CurrentArena().Make<BooleanObjectProxy>(value);
}

namespace {
// A string's text lives beside the arena: it counts against the limit too.
std::string_view Charged(std::string_view text)
{
    // Runs in the constructor's initializer, so the charge is made before the text is copied.
    Runtime::ChargeHeld(Runtime::HeapBytes(text.size()));
    return text;
}
} // namespace

StringObjectProxy::StringObjectProxy(std::string_view text)
    : ObjectProxy(ThisClassId, Kind::String), text_(Charged(text))
{
}

StringObjectProxy* StringObjectProxy::CreateObjectProxy(unsigned tag, const UString& text)
{
    CheckTag(tag);
    return Runtime::CurrentArena().Make<StringObjectProxy>(text.str());
}

Identifier IntegerObjectProxyTemplate::GetIdentifier() { return Types::Integer(); }
UString IntegerObjectProxyTemplate::GetValuePropertyAttributeName() { return UString(kValueAttribute); }
Identifier BooleanObjectProxyTemplate::GetIdentifier() { return Types::Boolean(); }
UString BooleanObjectProxyTemplate::GetValuePropertyAttributeName() { return UString(kValueAttribute); }

namespace {
// The owner is only tested for presence; the proxy itself is made in the current arena.
void CheckOwner(const OM::Object* owner)
{
    if (!owner) ERROR_assertion_failed(__FILE__, "%s", "a proxy was requested without an owner");
}

// The kind of proxy that `type` names.
ObjectProxy::Kind KindOf(const Identifier& type)
{
    using K = ObjectProxy::Kind;
    if (type == Types::Integer()) return K::Integer;
    if (type == Types::Double()) return K::Double;
    if (type == Types::Boolean()) return K::Boolean;
    if (type == Types::String()) return K::String;
    if (type == Types::List()) return K::List;
    // Any type not listed above becomes an object; callers pass the identifier on beside the kind,
    // so it is not lost.
    return K::Object;
}
} // namespace

ObjectProxy* Factory::CreateObjectProxy(OM::Object* owner, const Identifier& type)
{
    CheckOwner(owner);
    return Runtime::CurrentArena().MakeZero(KindOf(type), type);
}

CompositeObjectProxy* Factory::CreateCompositeObjectProxy(OM::Object* owner, const Identifier& type)
{
    CheckOwner(owner);
    // KindOf is not consulted: the result is a list even when the type names a scalar.
    return Runtime::CurrentArena().Make<CompositeObjectProxy>(type);
}

bool ObjectProxyUtility::IsNull(const ObjectProxy* v) noexcept { return !v || v->isNull; }

bool ObjectProxyUtility::IsValid(const ObjectProxy* v) noexcept { return v && !v->isNull && v->IsMarkedValid(); }

// Makes a fresh null of the same kind and type and leaves v unchanged. Without a v it is a null of
// the general object type.
ObjectProxy* ObjectProxyUtility::GetNull(const ObjectProxy* v)
{
    Runtime::Arena& arena = Runtime::CurrentArena();
    ObjectProxy* null = v ? arena.MakeZero(v->GetKind(), v->GetIdentifier())
                          : arena.MakeZero(ObjectProxy::Kind::Object, Types::Object());
    null->isNull = true;
    return null;
}

bool ObjectProxyUtility::IsSimilar(const ObjectProxy* a, const ObjectProxy* b)
{
    // A null pointer counts as a null value here, so it is similar to a proxy marked null; IsEqual
    // refuses a null pointer outright.
    if (!a || !b) return IsNull(a) && IsNull(b);
    Runtime::Step(); // nodes compare pairs in loops of their own
    if (BothIntegers(a, b)) return a->small_.integer == b->small_.integer;
    return Compare<true>(a, b);
}

void ObjectProxyUtility::RemoveNull(PortInput& port)
{
    auto& list = port.second;
    std::size_t kept = 0;
    for (ObjectProxy* item : list)
        if (!IsNull(item)) list[kept++] = item;
    list.resize(kept);
}

} // namespace Korvel::Rule

// What a list of a million integers costs depends on these.
static_assert(sizeof(void*) != 8 || sizeof(Korvel::Rule::IntegerObjectProxy) == 16);
static_assert(sizeof(void*) != 8 || sizeof(Korvel::Rule::BooleanObjectProxy) == 16);
// The double is a member of its own, not part of small_, which accounts for the 8 bytes more than
// the other two.
static_assert(sizeof(void*) != 8 || sizeof(Korvel::Rule::DoubleObjectProxy) == 24);
