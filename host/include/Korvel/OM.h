#pragma once
#include "Korvel/Export.h"
// Host object model: every proxy and execution helper carries a class id,
// and the host answers whether one class derives from another.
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

// True when class `id` is `baseId` or derives from it.
bool IsSubClass(ClassId id, ClassId baseId) noexcept;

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
