#pragma once
// Random values built to stress the host's similarity: numbers at and
// around the 1e-9 tolerance on both sides, near 2^23 (where neighbouring
// doubles move past the tolerance) and at the ends of the integer range,
// integers beside doubles, signed zero, NaN and infinities, strings that
// differ in ASCII and non-ASCII case, booleans, typed and untyped nulls,
// invalid values, non-null values of the generic type and nested lists of
// all of these. The choices come from small sets, so that similar values
// (and chains of them that are not transitive) are common.
#include "Korvel/Runtime/Runtime.h"
#include "Korvel/Rule/ObjectProxy.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORDWYN_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define ORDWYN_TEST_SANITIZED 1
#endif
#endif

namespace ordwyn::test {

// Seeded cases: many in the release suite, fewer under the sanitizers.
#ifdef ORDWYN_TEST_SANITIZED
inline constexpr int kRandomCases = 300;
#else
inline constexpr int kRandomCases = 3000;
#endif

class SimilarValues {
public:
    using ObjectProxy = Korvel::Rule::ObjectProxy;
    using Kind = ObjectProxy::Kind;

    SimilarValues(Korvel::Runtime::Evaluation& evaluation, std::uint64_t seed) : e_(evaluation), rng_(seed)
    {
        evaluation.WithHelper(Korvel::UString("ListLength"), [&](Korvel::Rule::NodeExecutionHelper& helper) {
            for (ObjectProxy*& o : objects_) o = Korvel::Rule::Factory::CreateObjectProxy(&helper, Korvel::Rule::Types::Object());
        });
    }

    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    std::mt19937_64& Engine() { return rng_; }

    double RawNumber()
    {
        static const double bases[] = {0, 0, 1, -1, 0.5, 3, 1e-3, -7.25, 8388608.0, -8388608.0, 123456, 2147483647.0,
                                       -2147483648.0, 1e15, 1e300};
        double x = bases[Below(sizeof bases / sizeof bases[0])];
        switch (Below(12)) {
        case 0: case 1: case 2: case 3: break;
        case 4: x += (Below(7) - 3) * 5e-10; break;
        case 5: x += Below(2) ? 1e-9 : -1e-9; break;
        case 6: x += (Below(2) ? 1 : -1) * std::nextafter(1e-9, 1.0); break;
        case 7: x = std::nextafter(x, Below(2) ? kInf : -kInf); break;
        case 8: x += (Below(2) ? 1 : -1) * (4e-9 + (Below(3) - 1) * 1e-10); break; // about half a bucket away
        case 9: x += std::uniform_real_distribution<double>(-3e-9, 3e-9)(rng_); break;
        case 10: x = Below(2) ? -0.0 : 0.0; break;
        default: x += (Below(2) ? 4e-9 : -4e-9) + std::uniform_real_distribution<double>(-1.1e-9, 1.1e-9)(rng_); break;
        }
        return x;
    }

    ObjectProxy* Number()
    {
        const double x = RawNumber();
        if (x == std::floor(x) && std::fabs(x) <= 2147483647.0 && Below(2) && !std::signbit(x))
            return e_.Integer(static_cast<std::int32_t>(x));
        if (x == std::floor(x) && x >= -2147483648.0 && x < 0 && Below(2)) return e_.Integer(static_cast<std::int32_t>(x));
        return e_.Double(x);
    }

    ObjectProxy* Text()
    {
        static const char* texts[] = {"a", "A", "b", "B", "ab", "aB", "AB", "item", "ITEM", "Item", "\xc3\xa9", "\xc3\x89",
                                      "[", "{", "@", "`", "", " a", "abcdefghij", "ABCDEFGHIJ", "abcdefghiJ", "z", "Z"};
        return e_.String(texts[Below(sizeof texts / sizeof texts[0])]);
    }

    ObjectProxy* Value(int depth = 0)
    {
        ObjectProxy* v;
        const int roll = Below(100);
        if (roll < 40) v = Number();
        else if (roll < 60) v = Text();
        else if (roll < 68) v = e_.Boolean(Below(2) != 0);
        else if (roll < 78) v = e_.Null(static_cast<Kind>(Below(6)));
        else if (roll < 80) v = objects_[Below(2)];
        else if (roll < 83) {
            static const double odd[] = {std::numeric_limits<double>::quiet_NaN(), kInf, -kInf};
            v = e_.Double(odd[Below(3)]);
        } else if (depth < 2) {
            Korvel::Runtime::Values items;
            for (int i = Below(4); i > 0; --i) items.push_back(Value(depth + 1));
            v = e_.List(items);
        } else {
            v = Number();
        }
        if (v != objects_[0] && v != objects_[1] && Below(10) == 0) v->MarkInvalid();
        return v;
    }

    Korvel::Runtime::Values Values(std::size_t n)
    {
        Korvel::Runtime::Values values;
        for (std::size_t i = 0; i < n; ++i) values.push_back(Value());
        return values;
    }

private:
    static constexpr double kInf = std::numeric_limits<double>::infinity();
    Korvel::Runtime::Evaluation& e_;
    std::mt19937_64 rng_;
    ObjectProxy* objects_[2] = {};
};

} // namespace ordwyn::test
