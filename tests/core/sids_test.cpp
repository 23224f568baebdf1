#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <string>
#include <vector>

#include "export/sids_form.h"
#include "export/sids_queue.h"
#include "support/temp_dir.h"

namespace orvel2 {
namespace {

using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

const SidsSettingTexts kGoodTexts{"http://127.0.0.1:8080/api/telemetry/", "DL1ABC/P", "-33.86",
                                  "-151.21", "99999"};

enum class Field { Url, Callsign, Latitude, Longitude, NoradId };

SidsSettingTexts with(Field field, const std::string& text) {
    SidsSettingTexts texts = kGoodTexts;
    switch (field) {
        case Field::Url:
            texts.url = text;
            break;
        case Field::Callsign:
            texts.callsign = text;
            break;
        case Field::Latitude:
            texts.latitude = text;
            break;
        case Field::Longitude:
            texts.longitude = text;
            break;
        case Field::NoradId:
            texts.noradId = text;
            break;
    }
    return texts;
}

TEST(SidsSettings, ParsesAGoodSet) {
    const ParsedSidsSettings parsed = parseSidsSettings(kGoodTexts, kSidsConfKeys);
    EXPECT_EQ(parsed.error, "");
    ASSERT_TRUE(parsed.settings);
    EXPECT_EQ(parsed.settings->url, "http://127.0.0.1:8080/api/telemetry/");
    EXPECT_EQ(parsed.settings->callsign, "DL1ABC/P");
    EXPECT_EQ(parsed.settings->latitude, -33.86);
    EXPECT_EQ(parsed.settings->longitude, -151.21);
    EXPECT_EQ(parsed.settings->noradId, 99999);
}

TEST(SidsSettings, AcceptsAndRejectsEachFormWithItsMessage) {
    struct Case {
        Field field;
        std::string text;
        std::string error;  // "" when good
    };
    const std::string notUrl = "\" is not an http:// or https:// address";
    const std::string notCall = "\" may hold only letters, digits, \"-\" and \"/\"";
    const std::string notLat =
        "\" is not a latitude from -90 to 90 (decimal degrees, negative south)";
    const std::string notLon =
        "\" is not a longitude from -180 to 180 (decimal degrees, negative west)";
    const std::string notNorad = "\" is not a NORAD catalogue number (a positive integer)";
    const std::vector<Case> cases = {
        {Field::Url, "", "SIDS_URL is not set"},
        {Field::Url, "https://db.satnogs.org/api/telemetry/", ""},
        {Field::Url, "HTTPS://Db.Example.org/Api", ""},
        {Field::Url, "hTtP://h:1", ""},
        {Field::Url, "http://host?x=1", ""},
        {Field::Url, "https://host#part", ""},
        {Field::Url, "ftp://host/", "SIDS_URL \"ftp://host/" + notUrl},
        {Field::Url, "http:/host/", "SIDS_URL \"http:/host/" + notUrl},
        {Field::Url, "host/api", "SIDS_URL \"host/api" + notUrl},
        {Field::Url, "http://", "SIDS_URL \"http://" + notUrl},
        {Field::Url, "http:///api", "SIDS_URL \"http:///api" + notUrl},
        {Field::Url, "https://?x", "SIDS_URL \"https://?x" + notUrl},
        {Field::Url, "http://:8080/api", "SIDS_URL \"http://:8080/api" + notUrl},
        {Field::Url, "http://my host/", "SIDS_URL \"http://my host/" + notUrl},
        {Field::Url, "http://host/a b", "SIDS_URL \"http://host/a b" + notUrl},
        {Field::Url, "http://host/\t", "SIDS_URL \"http://host/\t" + notUrl},
        {Field::Url, "http://host/\x7f", "SIDS_URL \"http://host/\x7f" + notUrl},
        {Field::Url, " http://host/", "SIDS_URL \" http://host/" + notUrl},
        {Field::Url, "http://127.0.0.1:65535/x", ""},
        {Field::Url, "https://[::1]:8443/x", ""},
        {Field::Url, "http://[fe80::1]/", ""},
        {Field::Url, "http://my-host.example.org.:80", ""},
        {Field::Url, "http://[bad/x", "SIDS_URL \"http://[bad/x" + notUrl},
        {Field::Url, "http://[::1/x", "SIDS_URL \"http://[::1/x" + notUrl},
        {Field::Url, "http://host:99999/x", "SIDS_URL \"http://host:99999/x" + notUrl},
        {Field::Url, "http://host:0/", "SIDS_URL \"http://host:0/" + notUrl},
        {Field::Url, "http://host:/", "SIDS_URL \"http://host:/" + notUrl},
        {Field::Url, "http://host:8o/", "SIDS_URL \"http://host:8o/" + notUrl},
        {Field::Url, "http://a%zz/", "SIDS_URL \"http://a%zz/" + notUrl},
        {Field::Url, "http://user:secret@host/", "SIDS_URL \"http://user:secret@host/" + notUrl},
        {Field::Url, "http://ho_st/", "SIDS_URL \"http://ho_st/" + notUrl},
        {Field::Callsign, "", "CALLSIGN is not set"},
        {Field::Callsign, "dl1abc-7", ""},
        {Field::Callsign, "VK2/DL1ABC", ""},
        {Field::Callsign, "DL1 ABC", "CALLSIGN \"DL1 ABC" + notCall},
        {Field::Callsign, "DL1ABC_P", "CALLSIGN \"DL1ABC_P" + notCall},
        {Field::Callsign,
         "D\xC3\x9C"
         "1X",
         "CALLSIGN \"D\xC3\x9C"
         "1X" +
             notCall},
        {Field::Latitude, "", "LATITUDE is not set"},
        {Field::Latitude, "90", ""},
        {Field::Latitude, "-90", ""},
        {Field::Latitude, "+45.5", ""},
        {Field::Latitude, "1.", ""},
        {Field::Latitude, ".5", ""},
        {Field::Latitude, "-.5", ""},
        {Field::Latitude, "90.0000001", "LATITUDE \"90.0000001" + notLat},
        {Field::Latitude, "-90.5", "LATITUDE \"-90.5" + notLat},
        {Field::Latitude, "1e1", "LATITUDE \"1e1" + notLat},
        {Field::Latitude, "nan", "LATITUDE \"nan" + notLat},
        {Field::Latitude, "inf", "LATITUDE \"inf" + notLat},
        {Field::Latitude, " 45", "LATITUDE \" 45" + notLat},
        {Field::Latitude, "45 ", "LATITUDE \"45 " + notLat},
        {Field::Latitude, "4,5", "LATITUDE \"4,5" + notLat},
        {Field::Latitude, ".", "LATITUDE \"." + notLat},
        {Field::Latitude, "-", "LATITUDE \"-" + notLat},
        {Field::Latitude, "+-5", "LATITUDE \"+-5" + notLat},
        {Field::Latitude, "--5", "LATITUDE \"--5" + notLat},
        {Field::Latitude, "1.2.3", "LATITUDE \"1.2.3" + notLat},
        {Field::Latitude, "0x10", "LATITUDE \"0x10" + notLat},
        {Field::Longitude, "", "LONGITUDE is not set"},
        {Field::Longitude, "180", ""},
        {Field::Longitude, "-180.000", ""},
        {Field::Longitude, "180.5", "LONGITUDE \"180.5" + notLon},
        {Field::Longitude, "-181", "LONGITUDE \"-181" + notLon},
        {Field::Longitude, "8E", "LONGITUDE \"8E" + notLon},
        {Field::NoradId, "", "NORAD_ID is not set"},
        {Field::NoradId, "1", ""},
        {Field::NoradId, "000000007", ""},
        {Field::NoradId, "999999999", ""},
        {Field::NoradId, "0", "NORAD_ID \"0" + notNorad},
        {Field::NoradId, "1234567890", "NORAD_ID \"1234567890" + notNorad},
        {Field::NoradId, "-5", "NORAD_ID \"-5" + notNorad},
        {Field::NoradId, "+5", "NORAD_ID \"+5" + notNorad},
        {Field::NoradId, "12a", "NORAD_ID \"12a" + notNorad},
        {Field::NoradId, "1.0", "NORAD_ID \"1.0" + notNorad},
    };
    for (const Case& c : cases) {
        const ParsedSidsSettings parsed = parseSidsSettings(with(c.field, c.text), kSidsConfKeys);
        EXPECT_EQ(parsed.error, c.error) << c.text;
        EXPECT_EQ(parsed.settings.has_value(), c.error.empty()) << c.text;
    }
}

TEST(SidsSettings, NamesTheOptionsAndReportsTheFirstBadOne) {
    struct Case {
        SidsSettingTexts texts;
        std::string error;
    };
    SidsSettingTexts allBad{"x", "a b", "91", "181", "0"};
    SidsSettingTexts fromLatitude = allBad;
    fromLatitude.url = kGoodTexts.url;
    fromLatitude.callsign = kGoodTexts.callsign;
    const std::vector<Case> cases = {
        {allBad, "--sids-url \"x\" is not an http:// or https:// address"},
        {SidsSettingTexts{}, "--sids-url is not set"},
        {with(Field::Callsign, ""), "--callsign is not set"},
        {with(Field::Callsign, "a b"),
         "--callsign \"a b\" may hold only letters, digits, \"-\" and \"/\""},
        {fromLatitude,
         "--latitude \"91\" is not a latitude from -90 to 90 (decimal degrees, negative south)"},
        {with(Field::Longitude, "181"),
         "--longitude \"181\" is not a longitude from -180 to 180 (decimal degrees, negative "
         "west)"},
        {with(Field::NoradId, "0"),
         "--norad-id \"0\" is not a NORAD catalogue number (a positive integer)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseSidsSettings(c.texts, kSidsOptions).error, c.error);
}

TEST(SidsSettings, ReadsDegreesAsWritten) {
    struct Case {
        std::string text;
        double degrees;
    };
    const std::vector<Case> cases = {
        {"+45.5", 45.5},
        {"1.", 1},
        {".5", 0.5},
        {"-.25", -0.25},
        {"-90", -90},
        {"0049.73145", 49.73145},
        // Below the smallest double: still a latitude, 0.
        {"0." + std::string(400, '0') + "1", 0},
    };
    for (const Case& c : cases) {
        const auto parsed = parseSidsSettings(with(Field::Latitude, c.text), kSidsConfKeys);
        ASSERT_TRUE(parsed.settings) << c.text << ": " << parsed.error;
        EXPECT_EQ(parsed.settings->latitude, c.degrees) << c.text;
    }
}

TEST(SidsTime, TakesOnlyWholeUtcTimestamps) {
    struct Case {
        std::string text;
        std::optional<std::string> iso;
    };
    const std::vector<Case> cases = {
        {"2023-05-03 07:38:56.077 UTC", "2023-05-03T07:38:56.077Z"},
        {"2023-05-03 07:38:56 UTC", "2023-05-03T07:38:56.000Z"},
        {"2023-05-03 07:38:56.5 UTC", "2023-05-03T07:38:56.500Z"},
        {"2023-05-03 07:38:56.07 UTC", "2023-05-03T07:38:56.070Z"},
        {"2024-02-29 23:59:59.999 UTC", "2024-02-29T23:59:59.999Z"},
        {"2000-02-29 00:00:00 UTC", "2000-02-29T00:00:00.000Z"},
        {"0001-01-01 00:00:00 UTC", "0001-01-01T00:00:00.000Z"},
        {"9999-12-31 23:59:59 UTC", "9999-12-31T23:59:59.000Z"},
        {"2023-02-29 12:00:00 UTC", std::nullopt},
        {"1900-02-29 12:00:00 UTC", std::nullopt},
        {"2023-04-31 12:00:00 UTC", std::nullopt},
        {"2023-13-01 12:00:00 UTC", std::nullopt},
        {"2023-00-10 12:00:00 UTC", std::nullopt},
        {"2023-01-00 12:00:00 UTC", std::nullopt},
        {"0000-01-01 12:00:00 UTC", std::nullopt},
        {"2023-05-03 24:00:00 UTC", std::nullopt},
        {"2023-05-03 12:60:00 UTC", std::nullopt},
        {"2023-05-03 12:00:60 UTC", std::nullopt},
        {"2023-05-03 07:38:56.0771 UTC", std::nullopt},
        {"2023-05-03 07:38:56. UTC", std::nullopt},
        {"2023-05-03 07:38:56", std::nullopt},
        {"2023-05-03 07:38:56.077", std::nullopt},
        {"2023-05-03 07:38:56.077 UTC ", std::nullopt},
        {"2023-05-03 07:38:56.077 UTC+1", std::nullopt},
        {" 2023-05-03 07:38:56.077 UTC", std::nullopt},
        {"2023-05-03T07:38:56.077 UTC", std::nullopt},
        {"2023-05-03 07:38:56,077 UTC", std::nullopt},
        {"2023-5-03 07:38:56.077 UTC", std::nullopt},
        {"2023-05-03 7:38:56.077 UTC", std::nullopt},
        {"2023-05-03 07:38:56.077 utc", std::nullopt},
        {"x UTC", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sidsTime(c.text), c.iso) << '"' << c.text << '"';
}

TEST(SidsPosition, WritesFiveDecimalsAndTheHemisphere) {
    struct Case {
        double degrees;
        std::string latitude, longitude;
    };
    const std::vector<Case> cases = {
        {0, "0.00000N", "0.00000E"},           {-0.0, "0.00000N", "0.00000E"},
        {49.73145, "49.73145N", "49.73145E"},  {8.95564, "8.95564N", "8.95564E"},
        {-33.86, "33.86000S", "33.86000W"},    {-151.21, "151.21000S", "151.21000W"},
        {90, "90.00000N", "90.00000E"},        {-90, "90.00000S", "90.00000W"},
        {180, "180.00000N", "180.00000E"},     {-180, "180.00000S", "180.00000W"},
        {12.345678, "12.34568N", "12.34568E"}, {-12.345674, "12.34567S", "12.34567W"},
        {0.999999, "1.00000N", "1.00000E"},    {-89.999996, "90.00000S", "90.00000W"},
        {-0.000004, "0.00000N", "0.00000E"},   {-0.000006, "0.00001S", "0.00001W"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sidsLatitude(c.degrees), c.latitude) << c.degrees;
        EXPECT_EQ(sidsLongitude(c.degrees), c.longitude) << c.degrees;
    }
}

TEST(SidsPosition, IgnoresADecimalCommaLocale) {
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    const char* comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if ((comma = std::setlocale(LC_NUMERIC, name)) != nullptr) break;
    }
    if (comma == nullptr) GTEST_SKIP() << "no locale with a decimal comma installed";
    const std::string latitude = sidsLatitude(-33.86);
    const std::string longitude = sidsLongitude(8.95564);
    const auto parsed = parseSidsSettings(kGoodTexts, kSidsConfKeys);
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_EQ(latitude, "33.86000S");
    EXPECT_EQ(longitude, "8.95564E");
    ASSERT_TRUE(parsed.settings) << parsed.error;
    EXPECT_EQ(parsed.settings->latitude, -33.86);
}

TEST(SidsFormBody, WritesTheFieldsInOrderFormEncoded) {
    SidsSettings settings{"http://127.0.0.1:8080/api/telemetry/", "DL1ABC/P", -33.86, -151.21,
                          99999};
    const std::uint8_t frame[] = {0x86, 0xA2, 0x40};
    EXPECT_EQ(sidsFormBody(settings, "1.2.0", "2023-05-03T07:38:56.077Z", frame, sizeof frame),
              "noradID=99999&source=DL1ABC%2FP&timestamp=2023-05-03T07%3A38%3A56.077Z&"
              "frame=86A240&locator=longLat&longitude=151.21000W&latitude=33.86000S&"
              "version=1.2.0");

    settings = {"https://db.example.org/", "vk2-ABC/m", 49.73145, 8.95564, 43017};
    const std::uint8_t all[] = {0x00, 0x0F, 0x7E, 0xC0, 0xFF};
    EXPECT_EQ(sidsFormBody(settings, "2.0 beta*-._~&=+%\xC3\xA9", "2024-02-29T23:59:59.999Z", all,
                           sizeof all),
              "noradID=43017&source=vk2-ABC%2Fm&timestamp=2024-02-29T23%3A59%3A59.999Z&"
              "frame=000F7EC0FF&locator=longLat&longitude=8.95564E&latitude=49.73145N&"
              "version=2.0+beta*-._%7E%26%3D%2B%25%C3%A9");
}

TEST(SidsQueueCrc, IsTheZlibCrc32) {
    EXPECT_EQ(sidsQueueCrc("", 0), 0u);
    EXPECT_EQ(sidsQueueCrc("123456789", 9), 0xCBF43926u);
}

// Entries of the queue tests and their lines; each crc from Python's zlib.crc32.
const std::vector<std::uint8_t> kFrame1 = {0x86, 0xA2, 0x40};
const std::vector<std::uint8_t> kFrame2 = {0x01, 0x02};
const std::vector<std::uint8_t> kFrame3 = {0xFF};
const std::vector<std::uint8_t> kFrame4 = {0xC0, 0xDB};
constexpr const char* kTime1 = "2023-05-03T07:38:56.077Z";
constexpr const char* kTime2 = "2023-05-03T07:39:00.000Z";
constexpr const char* kTime3 = "2023-05-03T07:39:01.500Z";
constexpr const char* kTime4 = "2023-05-03T07:40:00.000Z";
const std::string kHead = "# orvel2 SiDS queue\n";
const std::string kLine1 = "F 1 2023-05-03T07:38:56.077Z 86A240 f938774d\n";
const std::string kLine2 = "F 2 2023-05-03T07:39:00.000Z 0102 b45b2793\n";
const std::string kLine3 = "F 3 2023-05-03T07:39:01.500Z FF 68764800\n";
const std::string kLine4 = "F 4 2023-05-03T07:40:00.000Z C0DB c4420da4\n";
const std::string kRemove1 = "D 1 4c88d896\n";
const std::string kRemove2 = "D 2 d581892c\n";

SidsQueue::Added add(SidsQueue& queue, const char* time, const std::vector<std::uint8_t>& frame) {
    return queue.add(time, frame.data(), frame.size());
}

// The seqs waiting, oldest first, taken off the queue.
std::vector<std::uint64_t> drain(SidsQueue& queue) {
    std::vector<std::uint64_t> sequences;
    while (const QueuedFrame* entry = queue.front()) {
        sequences.push_back(entry->sequence);
        EXPECT_EQ(queue.removeFront(), 0);
    }
    return sequences;
}

TEST(SidsQueue, AppendsReadableLinesAndRemovals) {
    TempDir dir;
    const std::string path = dir.file("spool/sids/queue.txt");
    SidsQueue queue;
    ASSERT_EQ(queue.open(path), 0);
    EXPECT_EQ(queue.path(), path);
    EXPECT_EQ(queue.front(), nullptr);
    EXPECT_EQ(add(queue, kTime1, kFrame1), SidsQueue::Added::Queued);
    EXPECT_EQ(add(queue, kTime2, kFrame2), SidsQueue::Added::Queued);
    EXPECT_EQ(add(queue, kTime3, kFrame3), SidsQueue::Added::Queued);
    EXPECT_EQ(queue.sync(), 0);
    EXPECT_EQ(readFile(path), kHead + kLine1 + kLine2 + kLine3);

    ASSERT_EQ(queue.waiting(), 3u);
    const QueuedFrame* front = queue.front();
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(front->sequence, 1u);
    EXPECT_EQ(front->isoTime, kTime1);
    EXPECT_EQ(front->frame, kFrame1);
    EXPECT_EQ(queue.removeFront(), 0);
    EXPECT_EQ(readFile(path), kHead + kLine1 + kLine2 + kLine3 + kRemove1);
    ASSERT_NE(queue.front(), nullptr);
    EXPECT_EQ(queue.front()->sequence, 2u);
    EXPECT_EQ(queue.front()->frame, kFrame2);
    EXPECT_EQ(queue.waiting(), 2u);
    EXPECT_EQ(queue.damagedEntries(), 0);

    // The station's reception is the user's only.
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir.file("spool/sids").c_str(), &status), 0);
    EXPECT_EQ(
        status.st_mode & 0777, 0700u & ~[] {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            return mask;
        }());
}

TEST(SidsQueue, ReopenedGivesTheWaitingEntriesAndContinuesTheSeqs) {
    TempDir dir;
    const std::string path = dir.file("queue.txt");
    {
        SidsQueue queue;
        ASSERT_EQ(queue.open(path), 0);
        add(queue, kTime1, kFrame1);
        add(queue, kTime2, kFrame2);
        add(queue, kTime3, kFrame3);
        ASSERT_EQ(queue.removeFront(), 0);
    }
    SidsQueue queue;
    ASSERT_EQ(queue.open(path), 0);
    EXPECT_EQ(queue.waiting(), 2u);
    EXPECT_EQ(queue.damagedEntries(), 0);
    ASSERT_NE(queue.front(), nullptr);
    EXPECT_EQ(queue.front()->isoTime, kTime2);
    EXPECT_EQ(queue.front()->frame, kFrame2);
    // Frames read at open, waiting or removed, are not queued again.
    EXPECT_EQ(add(queue, kTime4, kFrame1), SidsQueue::Added::Duplicate);
    EXPECT_EQ(add(queue, kTime4, kFrame3), SidsQueue::Added::Duplicate);
    EXPECT_EQ(add(queue, kTime4, kFrame4), SidsQueue::Added::Queued);
    EXPECT_EQ(readFile(path), kHead + kLine1 + kLine2 + kLine3 + kRemove1 + kLine4);
    EXPECT_EQ(drain(queue), (std::vector<std::uint64_t>{2, 3, 4}));
}

TEST(SidsQueue, TakesEachFrameOnceSinceOpen) {
    TempDir dir;
    const std::string path = dir.file("queue.txt");
    SidsQueue queue;
    ASSERT_EQ(queue.open(path), 0);
    EXPECT_EQ(add(queue, kTime1, kFrame1), SidsQueue::Added::Queued);
    EXPECT_EQ(add(queue, kTime2, kFrame1), SidsQueue::Added::Duplicate);
    EXPECT_EQ(add(queue, kTime2, kFrame2), SidsQueue::Added::Queued);
    ASSERT_EQ(queue.removeFront(), 0);
    EXPECT_EQ(add(queue, kTime3, kFrame1), SidsQueue::Added::Duplicate);
    // A frame with more bytes than an earlier one is another frame.
    EXPECT_EQ(add(queue, kTime3, {0x86, 0xA2, 0x40, 0x00}), SidsQueue::Added::Queued);
    EXPECT_EQ(queue.waiting(), 2u);
    EXPECT_EQ(readFile(path), kHead + kLine1 + kLine2 + kRemove1 +
                                  "F 3 2023-05-03T07:39:01.500Z 86A24000 393b3a6c\n");
}

TEST(SidsQueue, EmptyingEmptiesTheFileAndSeqsStartAgain) {
    TempDir dir;
    const std::string path = dir.file("queue.txt");
    SidsQueue queue;
    ASSERT_EQ(queue.open(path), 0);
    add(queue, kTime1, kFrame1);
    add(queue, kTime2, kFrame2);
    ASSERT_EQ(queue.removeFront(), 0);
    EXPECT_EQ(readFile(path), kHead + kLine1 + kLine2 + kRemove1);
    ASSERT_EQ(queue.removeFront(), 0);
    EXPECT_EQ(queue.waiting(), 0u);
    EXPECT_EQ(readFile(path), "");
    EXPECT_EQ(queue.removeFront(), 0);  // nothing waits: nothing to do
    EXPECT_EQ(add(queue, kTime3, kFrame3), SidsQueue::Added::Queued);
    EXPECT_EQ(readFile(path), kHead + "F 1 2023-05-03T07:39:01.500Z FF ae79fa48\n");
    queue.close();
    EXPECT_FALSE(queue.isOpen());

    // A file whose entries were all removed (a removal written before a crash, say) is emptied
    // on opening.
    writeFile(path, kHead + kLine1 + kLine2 + kRemove1 + kRemove2);
    ASSERT_EQ(queue.open(path), 0);
    EXPECT_EQ(queue.waiting(), 0u);
    EXPECT_EQ(readFile(path), "");
    EXPECT_EQ(add(queue, kTime1, kFrame1), SidsQueue::Added::Duplicate);
    EXPECT_EQ(add(queue, kTime3, kFrame3), SidsQueue::Added::Queued);
    EXPECT_EQ(readFile(path), kHead + "F 1 2023-05-03T07:39:01.500Z FF ae79fa48\n");
}

TEST(SidsQueue, CutsOffALastLineAPowerCutLeftUnfinished) {
    const std::string whole = kHead + kLine1 + kLine2;
    for (const std::size_t cut : {std::size_t{1}, std::size_t{12}, kLine3.size() - 1}) {
        TempDir dir;
        const std::string path = dir.file("queue.txt");
        writeFile(path, whole + kLine3.substr(0, kLine3.size() - cut));
        SidsQueue queue;
        ASSERT_EQ(queue.open(path), 0);
        EXPECT_EQ(queue.damagedEntries(), 1) << cut;
        EXPECT_EQ(queue.waiting(), 2u) << cut;
        EXPECT_EQ(readFile(path), whole) << cut;
        // The next line starts clean, with the seq after the last whole entry.
        EXPECT_EQ(add(queue, kTime3, kFrame3), SidsQueue::Added::Queued);
        EXPECT_EQ(readFile(path), whole + kLine3) << cut;
        EXPECT_EQ(drain(queue), (std::vector<std::uint64_t>{1, 2, 3})) << cut;
    }
}

TEST(SidsQueue, SkipsAndCountsDamagedLines) {
    struct Case {
        std::string middle;  // between kLine1 and kLine3
        std::vector<std::uint64_t> waiting;
    };
    const std::vector<Case> cases = {
        {"F 2 2023-05-03T07:39:00.000Z 0103 b45b2793\n", {1, 3}},   // a frame byte garbled
        {"F 2 2023-05-03T07:39:00.000Z 0102 b45b2794\n", {1, 3}},   // its crc garbled
        {"F 2 2023-05-03T07:39:00.000Z 0102 B45B2793\n", {1, 3}},   // crc not lower case
        {"F 2 2023-05-03T07:39:00.000Z 0102\n", {1, 3}},            // no crc
        {"F 0 2023-05-03T07:39:00.000Z 0102 a994f631\n", {1, 3}},   // seq 0
        {"F 2 2023-05-03T07:39:00.000Z 0a02 d8e70923\n", {1, 3}},   // hex not upper case
        {"F 2 2023-05-03T07:39:00Z 0102 d2077084\n", {1, 3}},       // not sidsTime's form
        {"F 2  2023-05-03T07:39:00.000Z 0102 1ba8af07\n", {1, 3}},  // two spaces
        {"F 2 2023-05-03T07:39:00.000Z 010 5ff3d4e8\n", {1, 3}},    // half a byte
        {"F 2 2023-05-03T07:39:00.000Z 0102  80de569c\n", {1, 3}},  // space before the crc
        {"D 1 4c88d897\n", {1, 3}},  // a garbled removal: entry 1 waits again
        {"\n", {1, 3}},
        {"hello\n", {1, 3}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("queue.txt");
        const std::string contents = kHead + kLine1 + c.middle + kLine3;
        writeFile(path, contents);
        SidsQueue queue;
        ASSERT_EQ(queue.open(path), 0) << c.middle;
        EXPECT_EQ(queue.damagedEntries(), 1) << c.middle;
        EXPECT_EQ(readFile(path), contents) << c.middle;
        EXPECT_EQ(drain(queue), c.waiting) << c.middle;
    }
}

TEST(SidsQueue, IsLockedAgainstASecondQueue) {
    TempDir dir;
    const std::string path = dir.file("queue.txt");
    SidsQueue first;
    ASSERT_EQ(first.open(path), 0);
    add(first, kTime1, kFrame1);
    SidsQueue second;
    EXPECT_EQ(second.open(path), EWOULDBLOCK);
    EXPECT_FALSE(second.isOpen());
    EXPECT_EQ(second.lastError(), EWOULDBLOCK);
    EXPECT_EQ(readFile(path), kHead + kLine1);
    first.close();
    ASSERT_EQ(second.open(path), 0);
    EXPECT_EQ(second.waiting(), 1u);
}

TEST(SidsQueue, WhatIsNoQueueIsLeftAlone) {
    TempDir dir;
    SidsQueue queue;
    // A file given by mistake, even one made of lines like a queue's.
    for (const std::string& contents : {std::string("notes\n"), kLine1 + kLine2, kHead.substr(1)}) {
        const std::string path = dir.file("notes.txt");
        writeFile(path, contents);
        EXPECT_EQ(queue.open(path), EINVAL) << contents;
        EXPECT_EQ(readFile(path), contents);
    }
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(queue.open(fifo), EINVAL);
    EXPECT_FALSE(queue.isOpen());

    // The first write of a queue, cut: an empty queue with one damaged entry.
    const std::string path = dir.file("queue.txt");
    writeFile(path, "# orvel2 SiD");
    ASSERT_EQ(queue.open(path), 0);
    EXPECT_EQ(queue.damagedEntries(), 1);
    EXPECT_EQ(readFile(path), "");
}

TEST(SidsQueue, OpenFailsWithTheErrno) {
    TempDir dir;
    writeFile(dir.file("file"), "x");
    SidsQueue queue;
    EXPECT_EQ(queue.open(dir.file("file/queue.txt")), ENOTDIR);
    EXPECT_EQ(queue.open(dir.file("folder/")), EISDIR);
    EXPECT_FALSE(queue.isOpen());
    EXPECT_EQ(queue.add(kTime1, kFrame1.data(), kFrame1.size()), SidsQueue::Added::Failed);
    EXPECT_EQ(queue.lastError(), EBADF);
}

// Limits the size of files this process writes, so that a write fails as on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        signal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = before_;
        limit.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, signal_);
    }
    bool ok() const { return ok_; }

  private:
    rlimit before_{};
    void (*signal_)(int) = nullptr;
    bool ok_ = false;
};

TEST(SidsQueue, AFailedWriteLeavesTheFileWhole) {
    TempDir dir;
    const std::string path = dir.file("queue.txt");
    SidsQueue queue;
    ASSERT_EQ(queue.open(path), 0);
    add(queue, kTime1, kFrame1);
    struct Case {
        std::size_t room;  // bytes the file may grow by
        int error;
    };
    // Part of the line fits (a short write), or nothing does.
    for (const Case c : {Case{10, ENOSPC}, Case{0, EFBIG}}) {
        SidsQueue::Added added;
        {
            FileSizeLimit limit(kHead.size() + kLine1.size() + c.room);
            ASSERT_TRUE(limit.ok());
            added = add(queue, kTime2, kFrame2);
        }
        EXPECT_EQ(added, SidsQueue::Added::Failed) << c.room;
        EXPECT_EQ(queue.lastError(), c.error) << c.room;
        EXPECT_EQ(readFile(path), kHead + kLine1) << c.room;
        EXPECT_EQ(queue.waiting(), 1u) << c.room;
    }
    // Not taken for a duplicate: it was never queued.
    EXPECT_EQ(add(queue, kTime2, kFrame2), SidsQueue::Added::Queued);
    EXPECT_EQ(readFile(path), kHead + kLine1 + kLine2);

    // Lines open() could not read back are refused.
    EXPECT_EQ(queue.add("2023-05-03 07:40:00 UTC", kFrame4.data(), kFrame4.size()),
              SidsQueue::Added::Failed);
    EXPECT_EQ(queue.lastError(), EINVAL);
    EXPECT_EQ(queue.add(kTime4, kFrame4.data(), 0), SidsQueue::Added::Failed);
    EXPECT_EQ(readFile(path), kHead + kLine1 + kLine2);
}

}  // namespace
}  // namespace orvel2
