#pragma once

#include <string>
#include <vector>

namespace orvel2::test_support {

struct ProgramResult {
    int exitStatus = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

struct ProgramLimits {
    long fileSizeLimit = -1;  // bytes a file may grow to (RLIMIT_FSIZE), or -1
    bool asNobody = false;    // run with the user and group ids of "nobody"
};

// Runs `program` with `arguments` in an environment of only PATH and `environment`
// ("NAME=value"), feeding `input` on its standard input.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment = {},
                         const std::string& input = {}, const ProgramLimits& limits = {});

}  // namespace orvel2::test_support
