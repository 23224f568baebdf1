/*
 * Checks each export against exact expected text: CSV lines, the fixed-column text report, JSON
 * Lines, and the output file names. StoreBuilder makes its records by feeding KISS-framed
 * timestamp and telemetry contents to a real TelemetryDecoder, so the store holds what a log would
 * give. The report tests instead build ShownChannels from names, recordViewTexts and units. Both
 * '.' and ',' are tried where the decimal separator matters.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "decode/telemetry_decoder.h"
#include "export/csv_export.h"
#include "export/jsonl_export.h"
#include "export/output_names.h"
#include "export/text_report.h"
#include "loggen/log_generator.h"
#include "model/channel_table.h"
#include "model/text_forms.h"
#include "support/expected_texts.h"

namespace orvel2 {
namespace {

// A store with the given records, made through the decoder as a log would make them.
class StoreBuilder {
  public:
    // Each record comes from a log of its own: a timestamp frame and the telemetry frame.
    StoreBuilder& record(const loggen::Telemetry& telemetry, const std::string& timestamp) {
        // Each record is its own log, begun and finished here, but decoder_ is kept, so the store
        // gathers the records in the order given. The timestamp frame goes first so that the
        // telemetry frame's record takes its text.
        decoder_.beginLog("records", quiet_);
        put(loggen::timestampContent(timestamp));
        put(loggen::telemetryContent(telemetry));
        decoder_.finishLog();
        return *this;
    }
    const RecordStore& store() const { return decoder_.store(); }

  private:
    void put(const loggen::Bytes& content) {
        // Wraps the bare content in a KISS frame, as it would lie in a log file.
        const loggen::Bytes frame = loggen::kissFrame(content);
        decoder_.feed(frame.data(), frame.size());
    }
    DecodeHooks quiet_;
    TelemetryDecoder decoder_;
};

// Channel 4 scales by 0.00125, so -400 gives -0.5. Channel 18 at -32768 gives -3.2768, shown as
// -3.28 in the CSV. The two last bytes feed status 2 and the radio temperature.
loggen::Telemetry sampleTelemetry() {
    loggen::Telemetry t;
    t.raw[0] = 512;    // 8.276506024096387 V
    t.raw[4] = -400;   // -0.5 V
    t.raw[5] = 1023;   // 102.30000000000001 mA
    t.raw[19] = 4660;  // status &H1234
    t.raw[18] = -32768;
    t.last[0] = 0x80;  // status 2 = 0x0080 (128), radio temp 0x8000 - 30500
    t.last[1] = 0x00;
    return t;
}

// Azimuth, elevation and illumination (channels 21 to 23) come from the semicolon fields after
// "UTC": 45, -7.5 and 100. The second record has default telemetry and no such fields, yet it
// still shows 15735 and 25 in channels 20 and 24.
TEST(CsvExport, WritesHeaderAndTwoDecimalValues) {
    StoreBuilder builder;
    builder.record(sampleTelemetry(), "2014-01-19 12:34:56.000 UTC;45;-7.5;100")
        .record(loggen::Telemetry{}, "x UTC");
    for (const char* separator : {".", ","}) {
        std::ostringstream out;
        writeCsv(out, ChannelTable::names(), builder.store(), separator);
        const std::string p = separator;
        auto n = [&](const char* whole, const char* decimals) {
            return std::string(whole) + p + decimals + ";";
        };
        // Every value, status words included, gets two decimals and a trailing ';'. Rounding shows
        // in 8.276... becoming 8.28, and each line ends in CR LF.
        const std::string line1 = n("8", "28") + n("0", "00") + n("0", "00") + n("0", "00") +
                                  n("-0", "50") + n("102", "30") + n("0", "00") + n("0", "00") +
                                  n("0", "00") + n("0", "00") + n("0", "00") + n("0", "00") +
                                  n("0", "00") + n("0", "00") + n("0", "00") + n("0", "00") +
                                  n("0", "00") + n("0", "00") + n("-3", "28") + n("4660", "00") +
                                  n("128", "00") + n("45", "00") + n("-7", "50") + n("100", "00") +
                                  n("-63268", "00") + "\r\n";
        const std::string line2 = [&] {
            std::string line;
            for (int i = 0; i < 19; ++i)
                line += n("0", "00");
            return line + n("0", "00") + n("15735", "00") + n("0", "00") + n("0", "00") +
                   n("0", "00") + n("25", "00") + "\r\n";
        }();
        const std::string header(test_support::kCsvHeader);
        EXPECT_EQ(out.str(), header + line1 + line2) << separator;
    }
}

// Only the names are written: each followed by ';', 25 of them, then CR LF, with no data line.
TEST(CsvExport, EmptyStoreGivesTheHeaderAlone) {
    RecordStore store;
    std::ostringstream out;
    std::array<std::string, kChannelCount> names;
    names.fill("n");
    writeCsv(out, names, store, ".");
    EXPECT_EQ(out.str(), "n;n;n;n;n;n;n;n;n;n;n;n;n;n;n;n;n;n;n;n;n;n;n;n;n;\r\n");
}

ShownChannels shownFor(const TelemetryRecord& record, std::string_view separator) {
    return {ChannelTable::names(), recordViewTexts(record, separator), ChannelTable::units()};
}

// Channels go two to a line, joined by "  |  ", in 12 lines for channels 0 to 23, so channel 24
// never appears. Status words print as &H hex, with -32768 as &HFFFF8000. Azimuth and illumination
// keep their text without decimals. The long elevation text overruns its column and shifts the
// rest of that line right.
TEST(TextReport, FixedColumnsFromTheShownTexts) {
    TelemetryRecord record;
    record.values[0] = 4.12;
    record.values[1] = 4.1;
    record.values[19] = 4660;
    record.values[20] = -32768;
    record.azimuth = 45;
    record.elevation = 12.3456789012345;
    record.illumination = 100;
    record.values[24] = 99;  // never written
    std::ostringstream out;
    writeReport(out, shownFor(record, "."));
    const std::string expected =
        "Orvel-2 Telemetry Decoder\r\n"
        "=======================================================\r\n"
        "\r\n"
        "Solar 0 Volt                    4.12      V          |  Solar 1 Volt                    "
        "4.10      V       \r\n"
        "Solar 2 Volt                    0.00      V          |  Solar 3 Volt                    "
        "0.00      V       \r\n"
        "Solar 4 Volt                    0.00      V          |  Curr Solar Panel                "
        "0.00      mA      \r\n"
        "3.3V CDH Volt                   0.00      V          |  3.3V Ant deploy                 "
        "0.00      V       \r\n"
        "3.3V Ch 1 Curr                  0.00      mA         |  3.3V Ch 2 Curr                  "
        "0.00      mA      \r\n"
        "5V IPU Volt                     0.00      V          |  5V Gyro 2 Volt                  "
        "0.00      V       \r\n"
        "5V Ch 1 Curr                    0.00      mA         |  5V Ch 2 Curr                    "
        "0.00      mA      \r\n"
        "12V BattPack Volt               0.00      V          |  12V Batt 1 Volt                 "
        "0.00      V       \r\n"
        "12V Batt 2 Volt                 0.00      V          |  12V Batt 3 Volt                 "
        "0.00      V       \r\n"
        "Batt Pack Curr                  0.00      mA         |  Status 1                        "
        "&H1234            \r\n"
        "Status 2                        &HFFFF8000           |  QTH Sat_Az                      "
        "45        deg     \r\n"
        "QTH Sat_El                      12.3456789012345deg        |  QTH Sat_Illum               "
        "    100       %       \r\n";
    EXPECT_EQ(out.str(), expected);
}

// With no value texts the value columns are blank, but the 3 heading lines and 12 channel lines
// remain, 15 line ends in all. The comma separator reaches the report as "3,30".
TEST(TextReport, EmptyBoxesGiveBlankColumnsAndCommaLocaleKeepsItsTexts) {
    ShownChannels shown{ChannelTable::names(), {}, ChannelTable::units()};
    std::ostringstream empty;
    writeReport(empty, shown);
    const std::string text = empty.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 15);
    EXPECT_NE(text.find("\r\nSolar 0 Volt                              V          |  Solar 1 Volt"
                        "                              V       \r\n"),
              std::string::npos);

    TelemetryRecord record;
    record.values[0] = 3.3;
    std::ostringstream comma;
    writeReport(comma, shownFor(record, ","));
    EXPECT_NE(comma.str().find("Solar 0 Volt                    3,30      V"), std::string::npos);
}

TEST(JsonLines, OneObjectPerRecordWithExactNumbers) {
    StoreBuilder builder;
    builder.record(sampleTelemetry(), "2014-01-19 \"12\":34\\56\x01\xE4 UTC;45;-7.5;100");
    std::ostringstream out;
    writeJsonLines(out, builder.store());
    EXPECT_EQ(out.str(),
              "{\"record\":1,\"timestamp\":\"2014-01-19 \\\"12\\\":34\\\\56\\u0001\u00e4 UTC\","
              "\"clock\":\"2014-01-19 12:34:56\",\"uptime\":\"05d 03h 07m 09s\","
              "\"azimuth\":45,\"elevation\":-7.5,\"illumination\":100,\"values\":["
              "8.276506024096387,0,0,0,-0.5,102.30000000000001,0,0,0,0,0,0,0,0,0,0,0,0,"
              "-3.2768,4660,128,45,-7.5,100,-63268]}\n");
}

// 1e999 and -1e999 overflow a double and are written as null; 1e-999 underflows to 0 and stays a
// number.
TEST(JsonLines, NumbersBeyondTheDoubleRangeAreNull) {
    StoreBuilder builder;
    builder.record(loggen::Telemetry{}, "UTC;1e999;-1e999;1e-999");
    std::ostringstream out;
    writeJsonLines(out, builder.store());
    EXPECT_NE(out.str().find("\"azimuth\":null,\"elevation\":null,\"illumination\":0,"),
              std::string::npos);
}

// Only the extension of the last path part is replaced, whatever its case. Dots in folder names
// are left alone, a name without an extension gets one, and a trailing dot is replaced.
TEST(OutputNames, ExtensionOfTheFileNameIsReplaced) {
    const struct {
        const char* log;
        const char* csv;
    } cases[] = {
        {"/home/op/pass1.kss", "/home/op/pass1.csv"},
        {"/home/op/my.logs/pass1.kss", "/home/op/my.logs/pass1.csv"},
        {"/home/op/.hidden/pass1", "/home/op/.hidden/pass1.csv"},
        {"/home/op/pass1.2014.KSS", "/home/op/pass1.2014.csv"},
        {"pass1", "pass1.csv"},
        {"/home/op/pass1.", "/home/op/pass1.csv"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withExtension(c.log, "csv"), c.csv) << c.log;
}

// The prefix is joined as given, with no slash added. The log name loses its folder, its extension
// and its spaces, and then a leading "ORVEL-2" is dropped. The match is case-sensitive: "orvel-2
// pass" keeps it as "orvel-2pass", while "ORVEL -2x" gives "x".
TEST(OutputNames, Screenshot) {
    const struct {
        const char* prefix;
        const char* log;
        const char* image;
    } cases[] = {
        {"/shots/", "/logs/ORVEL-2 2014-01-19.kss", "/shots/orvel2_2014-01-19.bmp"},
        {"/my shots/", "/lo gs/a b.kss", "/my shots/orvel2_ab.bmp"},
        {"/shots/", "/logs/pass.KSS", "/shots/orvel2_pass.bmp"},
        {"/kss_tools/", "/logs/pass.kss", "/kss_tools/orvel2_pass.bmp"},
        {"/shots/", "", "/shots/orvel2_.bmp"},
        {"/shots/", "/logs/ORVEL -2x", "/shots/orvel2_x.bmp"},
        {"/shots/", "/my.logs/orvel-2 pass", "/shots/orvel2_orvel-2pass.bmp"},
        {"SHOTS", "/logs/a.kss", "SHOTSorvel2_a.bmp"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(screenshotPath(c.prefix, c.log), c.image) << c.log;
}

}  // namespace
}  // namespace orvel2
