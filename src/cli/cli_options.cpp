/*
 * Turns the tool's arguments into CliOptions plus a usage error, and holds the help text.
 * parseCliOptions walks the arguments once, sorting them into logs and options. A value comes
 * after "=" on a long option or from the next argument, and each value is checked as it is read,
 * so the first bad one ends the parse with the error set. After the loop, help and version win
 * over everything else. Then the checks of which options go together run in a fixed order, and
 * only the first mismatch found is kept.
 */
#include "cli/cli_options.h"

#include <charconv>

namespace orvel2 {

// Printed by --help. Its statements about which options go together, and its limit of 2000000
// seconds, describe the checks in parseCliOptions, so a change to either side needs the other.
const char* const kUsageText =
    "Usage: orvel2-decode [OPTION]... LOG...\n"
    "  or:  orvel2-decode --kiss-tcp HOST:PORT [OPTION]...\n"
    "  or:  orvel2-decode --kiss-serial DEVICE[:SPEED] [OPTION]...\n"
    "  or:  orvel2-decode --submit [LOG]... FORWARDING...\n"
    "Decodes the Orvel-2 telemetry records of KISS logs, read in the order given as one set;\n"
    "a LOG of - is standard input. Records are written as they are decoded, however many.\n"
    "With --kiss-tcp or --kiss-serial it decodes what a TNC receives, as it arrives, until\n"
    "interrupted (SIGINT, SIGTERM) or the end of --duration; a lost connection is tried again.\n"
    "\n"
    "  -f, --format FORMAT  csv (the default): the CSV file of all records\n"
    "                       jsonl: one JSON object per record and line\n"
    "                       report: the text report of one record (needs --record)\n"
    "                       stats: one JSON object that counts what the frames were\n"
    "  -r, --record N       the record to report, from 1\n"
    "  -t, --times          CSV: record number, timestamp, satellite clock and uptime\n"
    "                       before the channels\n"
    "  -d, --drop-duplicates  leave out telemetry frames equal to an earlier one\n"
    "  -o, --output FILE    write to FILE instead of standard output; a regular file is\n"
    "                       replaced only once the output is complete, never a log\n"
    "      --kiss-tcp HOST:PORT  listen to a TNC's KISS TCP port (e.g. 127.0.0.1:8001)\n"
    "      --kiss-serial DEVICE[:SPEED]  listen to a TNC on a serial line (9600 baud unless\n"
    "                       given)\n"
    "      --recording FILE  write what the TNC sends to FILE as a KISS log, with a timestamp\n"
    "                       frame of its arrival before each frame that came without one\n"
    "      --duration SECONDS  stop listening after SECONDS\n"
    "\n"
    "Forwarding the satellite's frames to a telemetry database (SiDS, e.g. SatNOGS DB), one\n"
    "HTTP POST per frame, through a queue on disk that loses none of them:\n"
    "      --submit         queue the frames of the LOGs (none: only send the queue) and\n"
    "                       send the queue; writes no records\n"
    "      --sids-url URL   where to POST (http:// or https://)\n"
    "      --callsign CALL  the station's call sign\n"
    "      --latitude DEG   the station's latitude in decimal degrees, negative south\n"
    "      --longitude DEG  the station's longitude in decimal degrees, negative west\n"
    "      --norad-id N     the satellite's NORAD catalogue number\n"
    "      --queue FILE     the queue (default: orvel2/sids-queue.txt in the user's data\n"
    "                       folder, $XDG_DATA_HOME or ~/.local/share)\n"
    "      --wait SECONDS   --submit: stop sending after SECONDS (default 60)\n"
    "With --kiss-tcp or --kiss-serial the five settings forward each frame as it arrives.\n"
    "Standard error ends with \"sent N, queued M, refused K\".\n"
    "\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "Timestamp frames may hold a text with \"UTC\" or 8 bytes of milliseconds since 1970.\n"
    "Numbers use the decimal separator of the user's locale (LC_ALL, LC_NUMERIC, LANG);\n"
    "CSV fields are always separated by \";\".\n"
    "Exit status: 0 when all went well, 1 when a log, the output, the recording or the queue\n"
    "failed (listening goes on when only the recording or the queue fails) or --submit left\n"
    "frames in the queue, 2 on wrong usage or a bad forwarding setting.\n";

namespace {

// Seconds a timer can count (about 23 days).
constexpr double kLongestDuration = 2000000;

// Matches exact, case-sensitive names only: "CSV" or "json" give nullopt, which the caller reports
// as an unknown format.
std::optional<OutputFormat> formatNamed(const std::string& name) {
    if (name == "csv") return OutputFormat::Csv;
    if (name == "jsonl") return OutputFormat::JsonLines;
    if (name == "report") return OutputFormat::Report;
    if (name == "stats") return OutputFormat::Stats;
    return std::nullopt;
}

// from_chars takes an optional leading minus but no plus sign or spaces, so "-3" gives -3 while
// "+3", " 3", "3x" and the empty text give nullopt. A number outside int64 sets ec to
// result_out_of_range and also gives nullopt. Zero and negative numbers pass here; whether such a
// record exists is found only after decoding.
std::optional<std::int64_t> wholeNumber(const std::string& text) {
    std::int64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// Accepts the floating forms from_chars knows, such as "1.5" or "2e3", always with "." as the
// separator, since from_chars does not follow the locale.
std::optional<double> positiveSeconds(const std::string& text) {
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    // The negated comparison also rejects NaN, which from_chars reads from "nan", and the upper
    // bound rejects "inf". The bound keeps the callers' cast of seconds times 1000 to int in
    // range: 2000000 s is 2000000000 ms, below 2147483647.
    if (!(value > 0) || value > kLongestDuration) return std::nullopt;
    return value;
}

}  // namespace

ParsedOptions parseCliOptions(const std::vector<std::string>& arguments) {
    ParsedOptions parsed;
    CliOptions& options = parsed.options;
    // Set by "--": every later argument, even one that starts with "-", is taken as a log.
    bool optionsEnded = false;
    // These record that -f or --wait was given explicitly, because their defaults (Csv, 60) cannot
    // be told apart from the same value given on purpose.
    bool formatGiven = false;
    bool waitGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An empty argument and a lone "-" (standard input) are taken as logs, not options.
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            options.logs.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Only long options are split at "=": "--output=a.csv" gives the name "--output" and the
        // value "a.csv", "--output=" gives an empty value, and "-oa.csv" stays one unknown name.
        std::string name = argument;
        std::optional<std::string> value;
        if (const auto equals = argument.find('=');
            argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        // A flag ignores a value given with "=": "--help=x" counts as --help.
        if (name == "-h" || name == "--help") {
            options.help = true;
            continue;
        }
        if (name == "-V" || name == "--version") {
            options.version = true;
            continue;
        }
        if (name == "-t" || name == "--times") {
            options.times = true;
            continue;
        }
        if (name == "-d" || name == "--drop-duplicates") {
            options.dropDuplicates = true;
            continue;
        }
        if (name == "--submit") {
            options.submit = true;
            continue;
        }
        // Points at whichever of the five forwarding settings the option names, or is null, so
        // that one branch below stores any of them as text.
        std::string* const sidsSetting = name == "--sids-url"    ? &options.sids.url
                                         : name == "--callsign"  ? &options.sids.callsign
                                         : name == "--latitude"  ? &options.sids.latitude
                                         : name == "--longitude" ? &options.sids.longitude
                                         : name == "--norad-id"  ? &options.sids.noradId
                                                                 : nullptr;
        // An option not handled above is accepted only if it is listed here; a name left out of
        // this list is reported as unknown, even when a branch below would handle it.
        const bool takesValue = name == "-f" || name == "--format" || name == "-r" ||
                                name == "--record" || name == "-o" || name == "--output" ||
                                name == "--kiss-tcp" || name == "--kiss-serial" ||
                                name == "--recording" || name == "--duration" ||
                                sidsSetting != nullptr || name == "--queue" || name == "--wait";
        if (!takesValue) {
            parsed.error = "unknown option '" + argument + "'";
            return parsed;
        }
        // Without "=", the value is the next argument, consumed by advancing i, even if it starts
        // with "-": "-o -" gives the output "-".
        if (!value) {
            if (i + 1 >= arguments.size()) {
                parsed.error = "option '" + name + "' needs a value";
                return parsed;
            }
            value = arguments[++i];
        }
        if (sidsSetting != nullptr) {
            *sidsSetting = *value;  // checked when forwarding starts, naming the option
            options.sidsGiven = true;
        } else if (name == "--queue") {
            if (value->empty()) {
                parsed.error = "the queue file name is empty";
                return parsed;
            }
            options.queue = *value;
        } else if (name == "--wait") {
            const auto seconds = positiveSeconds(*value);
            if (!seconds) {
                parsed.error =
                    "wait '" + *value + "' is not a number of seconds above 0 and at most 2000000";
                return parsed;
            }
            options.wait = *seconds;
            waitGiven = true;
        } else if (name == "-f" || name == "--format") {
            formatGiven = true;
            const auto format = formatNamed(*value);
            if (!format) {
                parsed.error = "unknown format '" + *value + "' (csv, jsonl, report or stats)";
                return parsed;
            }
            options.format = *format;
        } else if (name == "-r" || name == "--record") {
            // Repeating an option keeps its last value, here and in every other branch.
            options.record = wholeNumber(*value);
            if (!options.record) {
                parsed.error = "record number '" + *value + "' is not a whole number";
                return parsed;
            }
        } else if (name == "--kiss-tcp" || name == "--kiss-serial") {
            // An empty endpoint would leave live() false and quietly turn the run into log
            // decoding, so it is refused here. Its syntax is checked only when listening starts.
            if (value->empty()) {
                parsed.error = "option '" + name + "' needs a value";
                return parsed;
            }
            (name == "--kiss-tcp" ? options.kissTcp : options.kissSerial) = *value;
        } else if (name == "--recording") {
            if (value->empty()) {
                parsed.error = "the recording file name is empty";
                return parsed;
            }
            options.recording = *value;
        } else if (name == "--duration") {
            const auto seconds = positiveSeconds(*value);
            if (!seconds) {
                parsed.error = "duration '" + *value +
                               "' is not a number of seconds above 0 and at most 2000000";
                return parsed;
            }
            options.duration = *seconds;
        } else {
            // Only -o and --output can reach this branch, because takesValue admitted nothing
            // else.
            if (value->empty()) {
                parsed.error = "the output file name is empty";
                return parsed;
            }
            options.output = *value;
        }
    }
    // With help or version, no combination is checked, so "--help --submit --format csv" still
    // shows the help.
    if (options.help || options.version) return parsed;
    // In submit mode only conflicts are checked. Logs may be absent, in which case only the queue
    // is sent, and the five settings are checked later by parseSidsSettings in main's submit.
    if (options.submit) {
        if (options.live()) {
            parsed.error = "--submit goes with logs; live reception forwards with the settings";
        } else if (formatGiven || !options.output.empty() || options.times || options.record ||
                   options.dropDuplicates) {
            parsed.error =
                "--submit writes no records (no --format, --output, --times, "
                "--record or --drop-duplicates)";
        } else if (!options.recording.empty() || options.duration > 0) {
            parsed.error = "--recording and --duration go with --kiss-tcp or --kiss-serial";
        }
        return parsed;
    }
    // Reached only when --submit is absent, since the submit branch above always returns.
    if (waitGiven) {
        parsed.error = "--wait goes with --submit";
        return parsed;
    }
    // A forwarding setting or --queue given without --submit needs live reception to take frames
    // from.
    if (options.forwarding() && !options.live()) {
        parsed.error = "forwarding goes with --submit, --kiss-tcp or --kiss-serial";
        return parsed;
    }
    // The rest is one else-if chain, so only the first mismatch is reported. The live cases come
    // before the log checks, so a live run never reaches "no log given".
    if (!options.kissTcp.empty() && !options.kissSerial.empty()) {
        parsed.error = "--kiss-tcp and --kiss-serial do not go together";
    } else if (options.live() && !options.logs.empty()) {
        parsed.error = "no LOG goes with --kiss-tcp or --kiss-serial";
    } else if (options.live() && options.format != OutputFormat::Csv &&
               options.format != OutputFormat::JsonLines) {
        parsed.error = "live reception writes csv or jsonl";
    } else if (!options.live() && (!options.recording.empty() || options.duration > 0)) {
        parsed.error = "--recording and --duration go with --kiss-tcp or --kiss-serial";
    } else if (options.live()) {
        // With csv or jsonl already ensured for live runs, only --times still depends on the
        // format.
        if (options.times && options.format != OutputFormat::Csv) {
            parsed.error = "--times goes with --format csv";
        }
    } else if (options.logs.empty()) {
        parsed.error = "no log given";
    } else if (options.format == OutputFormat::Report && !options.record) {
        parsed.error = "--format report needs --record N";
    } else if (options.format != OutputFormat::Report && options.record) {
        parsed.error = "--record goes with --format report";
    } else if (options.format != OutputFormat::Csv && options.times) {
        parsed.error = "--times goes with --format csv";
    }
    return parsed;
}

}  // namespace orvel2
