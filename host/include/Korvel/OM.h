#pragma once
#include "Korvel/Export.h"
// Host object model: every proxy and execution helper carries a class id,
// and the host answers whether one class derives from another.
#include <cstddef>
#include <cstdint>

#pragma GCC visibility push(default)

namespace Korvel::OM {

using ClassId = std::uint16_t;

namespace ClassIds {
inline constexpr ClassId Object = 1;
inline constexpr ClassId NodeExecutionHelper = 2;
inline constexpr ClassId ObjectProxy = 3;
inline constexpr ClassId CompositeObjectProxy = 4;
inline constexpr ClassId IntegerObjectProxy = 5;
inline constexpr ClassId DoubleObjectProxy = 6;
inline constexpr ClassId BooleanObjectProxy = 7;
inline constexpr ClassId StringObjectProxy = 8;
} // namespace ClassIds

namespace Lineage {
constexpr std::uint32_t Of(ClassId id) noexcept { return std::uint32_t(1) << id; }
// Bit b of entry c: class c is class b or derives from it. ObjectProxy's
// subclasses are the value classes.
inline constexpr std::uint32_t kTable[] = {
    0,
    Of(ClassIds::Object),
    Of(ClassIds::Object) | Of(ClassIds::NodeExecutionHelper),
    Of(ClassIds::Object) | Of(ClassIds::ObjectProxy),
    Of(ClassIds::Object) | Of(ClassIds::ObjectProxy) | Of(ClassIds::CompositeObjectProxy),
    Of(ClassIds::Object) | Of(ClassIds::ObjectProxy) | Of(ClassIds::IntegerObjectProxy),
    Of(ClassIds::Object) | Of(ClassIds::ObjectProxy) | Of(ClassIds::DoubleObjectProxy),
    Of(ClassIds::Object) | Of(ClassIds::ObjectProxy) | Of(ClassIds::BooleanObjectProxy),
    Of(ClassIds::Object) | Of(ClassIds::ObjectProxy) | Of(ClassIds::StringObjectProxy),
};
} // namespace Lineage

// True when class `id` is `baseId` or derives from it. In line, from a table:
// nodes ask it of every item they look at.
inline bool IsSubClass(ClassId id, ClassId baseId) noexcept
{
    constexpr std::size_t classes = sizeof(Lineage::kTable) / sizeof(Lineage::kTable[0]);
    return id < classes && baseId < 32 && ((Lineage::kTable[id] >> baseId) & 1u) != 0;
}

class KORVEL_API Object {
public:
    static constexpr ClassId ThisClassId = ClassIds::Object;
    virtual ~Object() = default;
    ClassId GetClassId() const noexcept { return classId_; }
    bool IsOfClass(ClassId baseId) const noexcept { return IsSubClass(classId_, baseId); }

protected:
    explicit Object(ClassId id) noexcept : classId_(id) {}
    Object(const Object&) = default;
    Object& operator=(const Object&) = default;

private:
    ClassId classId_;
};

} // namespace Korvel::OM

#pragma GCC visibility pop
