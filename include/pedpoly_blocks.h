/*
 * pedpoly building blocks: the steps of the polynomial peel (pedigree state,
 * navigation, polynomial records and stores, the genetic model, peeling),
 * exported with ordinary signatures for hosts that drive the peel themselves.
 * They work on one process-wide pedigree and are not thread-safe.
 *
 * A packed exponent e = a + b*B + c*B*B stands for pen[0]^a * pen[1]^b * pen[2]^c.
 * Ordered genotypes: 1 = 1/1, 2 = paternal 1 / maternal 2, 3 = paternal 2 /
 * maternal 1, 4 = 2/2. Status: 0 unknown, 1 unaffected, 2 affected.
 *
 * Opt-in: nothing else includes this header (its names are not prefixed).
 * Include it, with pedpoly.h for the error codes and host entries.
 */
#ifndef PEDPOLY_BLOCKS_H
#define PEDPOLY_BLOCKS_H

#include "pedpoly_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One row of the pedigree table. */
typedef struct Individual {
    int id;     /* nonzero, unique */
    int father; /* father's id, 0 for a founder */
    int mother; /* mother's id, 0 for a founder */
    int aux;    /* carried, never read */
    int status; /* 0 unknown, 1 unaffected, 2 affected */
} Individual;

/* A sorted polynomial: n_term terms, strictly ascending packed exponents.
 * n_term == 0 means "not computed"; the zero polynomial is one term 0.0 at 0. */
typedef struct Polynomial {
    double* coef;
    int* expo;
    int n_term;
} Polynomial;

/* One polynomial per ordered genotype: slot g - 1 holds genotype g. */
typedef struct PolynomialIndividual {
    Polynomial slot[4];
} PolynomialIndividual;

/* One polynomial per parental genotype pair over {1, 2, 4}:
 * slot 3 * class(father) + class(mother). */
typedef struct PolynomialSibling {
    Polynomial slot[9];
} PolynomialSibling;

/* ---- Pedigree state and table ------------------------------------------ */

/* Index of the first individual with this id, or -1. */
PEDPOLY_API int get_id_ith(int id);
/* Releases the pedigree records and the nuclear-family table. */
PEDPOLY_API void free_pedigree_nuclear(void);
/* Builds the nuclear-family table from the pedigree. */
PEDPOLY_API void make_nuclear(void);
/* 1 when the id is nobody's parent, else 0. */
PEDPOLY_API int is_terminal(int id);
/* 1 when the id is in the founders row, else 0. */
PEDPOLY_API int is_founder(int id);

/* ---- Navigation (id lists: caller's zero-filled buffers, no terminator written) */

/* Terminal list below id (first entries of bottom families). */
PEDPOLY_API void search_terminal(int id, int* out);
/* Full siblings of id, in row order. */
PEDPOLY_API void sibling(int id, int* out);
/* The other parent of id's first family. */
PEDPOLY_API void search_spouse(int id, int* out);
/* The children of id's first family. */
PEDPOLY_API void search_children(int id, int* out);
/* Father and mother of a non-founder. */
PEDPOLY_API void search_parent(int id, int* out);
/* Ancestor walk A(id). */
PEDPOLY_API void search_ancesters(int id, int* out);
/* Descendant walk D(id). */
PEDPOLY_API void descendant(int id, int* out);
/* Descendant walk D(id) (same list as descendant). */
PEDPOLY_API void search_descendants(int id, int* out);
/* Marks id as a branch individual and walks its branch for nested branches. */
PEDPOLY_API void search_branch2(int id, int* out);
/* Upward branch walk from id when id is walkable. */
PEDPOLY_API void search_branch_in(int id, int* out);
/* Branch individuals above id: father's walk, then mother's walk. */
PEDPOLY_API void search_branch(int id, int* out);
/* Branch individuals ordered by ascending descendant-walk size. */
PEDPOLY_API void branch(int* terminals, int* out);

/* ---- Polynomials and stores --------------------------------------------- */

/* Fresh storage: room for one term, n_term 0. */
PEDPOLY_API void allocate_memory_polynomial(Polynomial* p);
/* Fresh storage for the four slots. */
PEDPOLY_API void allocate_memory_polynomial_individual(PolynomialIndividual* p);
/* Fresh storage for every slot of the first n_ind entries. */
PEDPOLY_API void allocate_memory_polynomial_individual_all(PolynomialIndividual* store);
/* Fresh storage for every slot of the first n_ind sibship entries. */
PEDPOLY_API void allocate_memory_polynomial_sibling(PolynomialSibling* store);
/* Releases the computed likelihood entries of the listed ids. */
PEDPOLY_API void free_likelihood(int* ids);
/* Releases the whole conditional store. */
PEDPOLY_API void free_likelihood_conditional(void);
/* Releases the computed sibship entries of the listed ids. */
PEDPOLY_API void free_likelihood_sibling(int* ids);
/* Releases a standalone polynomial record and its arrays. */
PEDPOLY_API void free_polynomial(Polynomial* p);
/* Releases a standalone PolynomialIndividual record and its arrays. */
PEDPOLY_API void free_polynomial_individual(PolynomialIndividual* p);
/* Drops the terms whose coefficient is exactly zero. */
PEDPOLY_API void remove_0terms(Polynomial* p);
/* Makes p the zero polynomial. */
PEDPOLY_API void initialise_likelihood0(Polynomial* p);
/* target := copy of source. */
PEDPOLY_API void substitute_polynomial(Polynomial* target, Polynomial* source);
/* target := x * source. */
PEDPOLY_API void prod_scalar(double x, Polynomial* source, Polynomial* target);
/* target := sum of the four slots (terms merged, exact zeros dropped). */
PEDPOLY_API void sum(PolynomialIndividual* in, Polynomial* target);
/* Smallest of four head exponents that are not -1, and its position 1..4. */
PEDPOLY_API void eval_min(int e1, int e2, int e3, int e4, int* min, int* position);
/* target := a * b. */
PEDPOLY_API void prod_polynomial(Polynomial* a, Polynomial* b, Polynomial* target);
/* p := p * (penetrance factor of status and ordered genotype). */
PEDPOLY_API void penetrance(int status, int genotype, Polynomial* p);

/* ---- Genetic model ------------------------------------------------------ */

/* Founder prior times the founder's status factor, per ordered genotype. */
PEDPOLY_API void Xi_cal_founderP_3paras(PolynomialIndividual* target, int status);
/* Probability that a parent of this genotype passes the child's allele on that side. */
PEDPOLY_API double InheritP(int parent_genotype, int side, int child_genotype);
/* Indicator of one ordered genotype: 1 in its slot, the zero polynomial elsewhere. */
PEDPOLY_API void set_likelihood_conditional(PolynomialIndividual* target, int genotype);
/* One child's contribution to its sibship for parental genotypes (F, M). */
PEDPOLY_API void SumOfSiblingLikelihood(int father_genotype, int mother_genotype, int child_id,
                                        Polynomial* out);
/* Builds the nine sibship slots from the children's ids unless already computed. */
PEDPOLY_API void calculate_likelihood_sibling(PolynomialSibling* entry, int* ids);

/* ---- Peeling ------------------------------------------------------------ */

/* Ancestral likelihood of the individual at index (memoised). */
PEDPOLY_API void AncestralLikelihood(int index);
/* Fills the four slots of a non-founder from its parents and sibship. */
PEDPOLY_API void AncestralLikelihoodDiplo(int index, int* siblings);
/* Conditional twin of AncestralLikelihood (inside a conditional pass). */
PEDPOLY_API void AncestralLikelihood_C(int index);
/* Conditional twin of AncestralLikelihoodDiplo (inside a conditional pass). */
PEDPOLY_API void AncestralLikelihoodDiplo_C(int index, int* siblings);
/* One conditional pass: the branch of index given its genotype type (1, 2 or 4). */
PEDPOLY_API void ConditionalLikelihoodDiplo(int index, int type);
/* Conditional likelihoods of every listed branch individual, in list order. */
PEDPOLY_API void clkh(int* ids);

#ifdef __cplusplus
}
#endif

#endif /* PEDPOLY_BLOCKS_H */
