#pragma once
// One callable made of several lambdas, for std::visit over a variant:
// std::visit(Overloaded{[](int) {...}, [](float) {...}}, v).

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang 14).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
