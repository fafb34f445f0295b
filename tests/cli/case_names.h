// Readable names for table-driven tests: "bad phenotype in CSV" becomes
// BadPhenotypeInCSV in the test list and in ctest.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace pedpoly::cli_testing {

template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    bool word_start = true;
    for (char c : std::string(info.param.what)) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            word_start = false;
        } else {
            word_start = true;
        }
    }
    return name;
}

}  // namespace pedpoly::cli_testing
