// Polynomial records, the likelihood stores and the arithmetic of the peel.
// Arrays that cross the C interface are malloc'd and owned by their record:
// capacity always equals the term count (one cell for a fresh polynomial), and
// a released polynomial holds no storage and reads as not computed.
#pragma once

#include "pedpoly.h"
#include "pedpoly_blocks.h"

namespace pedpoly::polynomial {

// Record and store operations.
void allocate(Polynomial* p);                     // fresh: room for one term, n_term 0
void allocate_individual(PolynomialIndividual* p);
void allocate_individual_all(PolynomialIndividual* store, int n);
void allocate_sibling_all(PolynomialSibling* store, int n);
void release(Polynomial* p);                      // frees the arrays, n_term 0, no storage
void resize(Polynomial* p, int n_terms);          // exact capacity n_terms (>= 1)
void set_zero(Polynomial* p);                     // the zero polynomial
void remove_zero_terms(Polynomial* p);
void copy(Polynomial* target, const Polynomial* source);
void scale(double x, const Polynomial* source, Polynomial* target);  // prod_scalar
void free_store(PolynomialIndividual* store, int n);   // slots and array
void free_sibling_store(PolynomialSibling* store, int n);

// Arithmetic.
void sum4(const PolynomialIndividual* in, Polynomial* target);
void eval_min(int e1, int e2, int e3, int e4, int* min, int* position);
void product(const Polynomial* a, const Polynomial* b, Polynomial* target);
void penetrance(int status, int genotype, Polynomial* p, int base);

// True when coefficient x counts as zero (+0.0 or -0.0; NaN never does).
inline bool is_zero(double x) { return x == 0.0; }

}  // namespace pedpoly::polynomial
