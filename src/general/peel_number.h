// The number concept of the peel. Both peels, the classic one
// (classic/peel.h) and the general one (general/run.h), are written once over
// a type T that models a slot value:
//
//   T{}              zero
//   T a = b          copy (T is an ordinary value type: it owns its storage,
//                    releases it when destroyed, and may be moved)
//   a += b           sum
//   a * b            product (a new T)
//   a *= b
//   a.scale(c)       multiplication by a double constant c >= 0 (transmission
//                    probabilities 1/4, 1/2, 1, and 0)
//
// What depends on the model comes from a Leaves object, so that the same peel
// serves every model (one triple for all, liability classes, probands only):
//
//   T leaves.one() const                     the unit
//   T leaves.prior(int g) const              founder prior of unordered genotype g
//                                            (0 = 1/1, 1 = 1/2, 2 = 2/2)
//   T leaves.penetrance(int row, int g) const the phenotype factor of row `row` at
//                                            genotype g (1 for an unknown status)
//
// The step that applies a phenotype receives the individual (its row), never
// just a status, so a model may give each individual its own factors.
//
// Two optional members let a type do a step as one operation where that is
// cheaper; each must give what the plain form gives:
//
//   static T T::sum4(a, b, c, d)             a + b + c + d
//   void leaves.apply_penetrance(int row, int g, T& v) const
//                                            v *= leaves.penetrance(row, g), in
//                                            place (a leaves type with only this
//                                            serves the classic peel alone)
//
// is_peel_number<T> and is_peel_leaves<Leaves, T> check these at compile time;
// sum_of_four and multiply_penetrance pick the optional forms when present.
#pragma once

#include <type_traits>
#include <utility>

namespace pedpoly::general {

template <class T, class = void>
struct is_peel_number : std::false_type {};

template <class T>
struct is_peel_number<
    T, std::void_t<decltype(T{}), decltype(std::declval<T&>() += std::declval<const T&>()),
                   decltype(std::declval<const T&>() * std::declval<const T&>()),
                   decltype(std::declval<T&>() *= std::declval<const T&>()),
                   decltype(std::declval<T&>().scale(1.0))>>
    : std::bool_constant<std::is_copy_constructible_v<T> && std::is_copy_assignable_v<T> &&
                         std::is_destructible_v<T> &&
                         std::is_convertible_v<decltype(std::declval<const T&>() * std::declval<const T&>()), T>> {
};

template <class T>
inline constexpr bool is_peel_number_v = is_peel_number<T>::value;

namespace detail {

template <class L, class T, class = void>
struct has_penetrance_factor : std::false_type {};
template <class L, class T>
struct has_penetrance_factor<L, T, std::void_t<decltype(std::declval<const L&>().penetrance(0, 0))>>
    : std::is_convertible<decltype(std::declval<const L&>().penetrance(0, 0)), T> {};

template <class L, class T, class = void>
struct has_apply_penetrance : std::false_type {};
template <class L, class T>
struct has_apply_penetrance<
    L, T, std::void_t<decltype(std::declval<const L&>().apply_penetrance(0, 0, std::declval<T&>()))>>
    : std::true_type {};

template <class L, class T, class = void>
struct has_unit_and_prior : std::false_type {};
template <class L, class T>
struct has_unit_and_prior<
    L, T, std::void_t<decltype(std::declval<const L&>().one()), decltype(std::declval<const L&>().prior(0))>>
    : std::bool_constant<std::is_convertible_v<decltype(std::declval<const L&>().one()), T> &&
                         std::is_convertible_v<decltype(std::declval<const L&>().prior(0)), T>> {};

template <class T, class = void>
struct has_sum4 : std::false_type {};
template <class T>
struct has_sum4<T, std::void_t<decltype(T::sum4(std::declval<const T&>(), std::declval<const T&>(),
                                                std::declval<const T&>(), std::declval<const T&>()))>>
    : std::true_type {};

}  // namespace detail

template <class Leaves, class T>
struct is_peel_leaves
    : std::bool_constant<detail::has_unit_and_prior<Leaves, T>::value &&
                         (detail::has_penetrance_factor<Leaves, T>::value ||
                          detail::has_apply_penetrance<Leaves, T>::value)> {};

template <class Leaves, class T>
inline constexpr bool is_peel_leaves_v = is_peel_leaves<Leaves, T>::value;

// v times the phenotype factor of row `row` at unordered genotype g.
template <class Leaves, class T>
void multiply_penetrance(const Leaves& leaves, int row, int g, T& v) {
    if constexpr (detail::has_apply_penetrance<Leaves, T>::value)
        leaves.apply_penetrance(row, g, v);
    else
        v *= leaves.penetrance(row, g);
}

// a + b + c + d, summed left to right unless T sums four at once. The
// arguments may be T or anything T's operations take (a view of a stored slot).
template <class T, class A, class B, class C, class D>
T sum_of_four(const A& a, const B& b, const C& c, const D& d) {
    if constexpr (detail::has_sum4<T>::value) {
        return T::sum4(a, b, c, d);
    } else {
        T r(a);
        r += b;
        r += c;
        r += d;
        return r;
    }
}

}  // namespace pedpoly::general
