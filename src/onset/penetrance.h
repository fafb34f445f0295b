// An onset model as the peel's per-person penetrance model
// (core/penetrance_model.h): the model and, for every member of the set it
// is bound to, its rows' ages and covariate values. Binding a pedigree
// observes each phenotyped row once (onset::Model::observe): the rows the
// model cannot take are refused there, with the row to blame.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "core/penetrance_model.h"
#include "onset/model.h"

namespace pedpoly::onset {

// One member's person data, one entry a row (empty: every value missing).
struct PersonData {
    std::vector<double> age, age_at_exam;  // NaN when missing
    std::vector<double> covariates;        // rows x the model's covariates, row-major; NaN when missing
};

class OnsetPenetrance final : public core::PenetranceModel {
public:
    OnsetPenetrance(std::shared_ptr<const Model> model, MissingAge missing, std::vector<PersonData> members);
    int parameters() const override { return model_->size(); }
    int check(const double* phi) const override;
    // PEDPOLY_ERR_BAD_AGE or PEDPOLY_ERR_BAD_COVARIATE (a phenotyped row
    // without a covariate value) with the row, PEDPOLY_ERR_BAD_CLASS for a
    // class the model lacks, PEDPOLY_ERR_BAD_ARGUMENT for a member without data
    // of its size or a model whose persons depend on more parameters than a
    // factor carries (support_bound()).
    int bind(const core::Pedigree& ped, std::size_t member, std::unique_ptr<core::PersonFactors>& out,
             int* row) const override;
    const Model& model() const { return *model_; }
    // The most parameters one person's factors depend on: its curves' and the coefficients.
    int support_bound() const;
    // Unaffected rows without an age whose status MissingAge::ignore dropped, over every binding so far.
    long long dropped() const { return dropped_.load(); }

private:
    std::shared_ptr<const Model> model_;
    MissingAge missing_;
    std::vector<PersonData> members_;
    mutable std::atomic<long long> dropped_{0};
};

}  // namespace pedpoly::onset
