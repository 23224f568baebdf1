// orvel2-genlog: writes synthetic KISS logs of satellite passes for samples, tests and benchmarks.

#include <cstdio>
#include <cstring>
#include <string>

#include "loggen/log_generator.h"

namespace {

int usage() {
    std::fputs(
        "Usage: orvel2-genlog [--seed N] [--passes N] [--per-pass N] [--damage] [--cut-off]\n"
        "                     [--binary-times] [--duplicates] [--size BYTES] -o FILE\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    orvel2::loggen::LogOptions options;
    std::size_t size = 0;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--seed" && hasValue) {
            options.seed = std::stoull(argv[++i]);
        } else if (argument == "--passes" && hasValue) {
            options.passes = std::stoi(argv[++i]);
        } else if (argument == "--per-pass" && hasValue) {
            options.telemetryPerPass = std::stoi(argv[++i]);
        } else if (argument == "--size" && hasValue) {
            size = std::stoull(argv[++i]);
        } else if (argument == "--damage") {
            options.damage = true;
        } else if (argument == "--cut-off") {
            options.cutOffEnd = true;
        } else if (argument == "--binary-times") {
            options.binaryTimestamps = true;
        } else if (argument == "--duplicates") {
            options.duplicates = true;
        } else if (argument == "-o" && hasValue) {
            output = argv[++i];
        } else {
            return usage();
        }
    }
    if (output.empty()) return usage();
    const auto log = size > 0 ? orvel2::loggen::generateLogOfSize(options, size)
                              : orvel2::loggen::generateLog(options);
    std::FILE* file = std::fopen(output.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "orvel2-genlog: cannot write '%s': %s\n", output.c_str(),
                     std::strerror(errno));
        return 1;
    }
    const bool written = std::fwrite(log.data(), 1, log.size(), file) == log.size();
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "orvel2-genlog: cannot write '%s'\n", output.c_str());
        return 1;
    }
    return 0;
}
