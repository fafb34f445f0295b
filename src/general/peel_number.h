// The number concept of the peel. Every peel (classic and general) is written
// once over a type T that models a slot value:
//
//   T{}              zero
//   T a = b          copy (T is an ordinary value type: it owns its storage)
//   a += b           sum
//   a * b            product (a new T)
//   a *= b
//   a.scale(c)       multiplication by a double constant c >= 0 (transmission
//                    probabilities 1/4, 1/2, 1)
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
// is_peel_number<T> checks the operations at compile time.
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
    : std::bool_constant<std::is_copy_constructible_v<T> && std::is_copy_assignable_v<T>> {};

template <class T>
inline constexpr bool is_peel_number_v = is_peel_number<T>::value;

}  // namespace pedpoly::general
