// The manifest reader's object and array forms, and the built-in devlog.
#include <gtest/gtest.h>

#include "updater/manifest.h"
#include "updater/version.h"

namespace kvx {
namespace {

// One row of a table-driven case: the manifest body handed to read_manifest and the outcome
// expected from it.
struct ManifestCase {
  const char* text;
  const char* error;  // a fragment of the error, or null when the read succeeds
};

// The object form takes keys in any order and lets unknown ones repeat, but refuses a second
// `version`. The array form accepts from one up to four elements, so [] and five or six elements
// fail with the same "4 elements" wording.
TEST(Manifest, ObjectAndArrayFormsAndTheirRefusals) {
  const ManifestCase cases[] = {
      {R"({"version":"0.2.0"})", nullptr},
      {R"( ["0.2.0"] )", nullptr},
      {"\t\r\n{\"version\":\"0.2.0\"}\n", nullptr},
      {R"({"version":"0.2.0","extra":{"deep":[1,{"x":null}]},"more":[[]],"n":1e300})", nullptr},
      {R"({"version":"1","extra":1,"extra":2})", nullptr},  // unknown keys may repeat
      {R"(["1","d","u",[]])", nullptr},
      {R"({})", "missing field `version`"},
      {R"([])", "invalid length 0, expected struct UpdateManifest with 4 elements"},
      {R"(["1","d","u",[],5])", "invalid length 5, expected struct UpdateManifest with 4 elements"},
      {R"(["1","d","u",[],{"x":[[1]]},[]])", "invalid length 6, expected struct UpdateManifest with 4 elements"},
      {R"({"version":"1","devlog":[5]})", "invalid type: a number, expected struct DevlogEntry at devlog[0]"},
      {R"({"version":"1","devlog":[{"version":"1","date":"d","notes":{}}]})",
       "invalid type: an object, expected an array of strings at devlog[0].notes"},
      {R"({"version":["1"]})", "invalid type: an array, expected a string at version"},
      {R"({"version":"1","date":null})", "invalid type: null, expected a string at date"},
      {R"({"version":1})", "invalid type: a number, expected a string at version"},
      {R"({"version":"1","version":"2"})", "duplicate field `version`"},
      {R"({"version":"1","devlog":{}})", "invalid type: an object, expected an array of devlog entries at devlog"},
      {R"({"version":"1","devlog":[{"version":"1","date":"d"}]})", "missing field `notes` at devlog[0]"},
      {R"({"version":"1","devlog":[["1","d"]]})",
       "invalid length 2, expected struct DevlogEntry with 3 elements at devlog[0]"},
      {R"({"version":"1","devlog":[["1","d",[],4]]})", "invalid length 4, expected struct DevlogEntry with 3 elements"},
      {R"({"version":"1","devlog":[{"version":"1","date":"d","notes":["a",2]}]})",
       "expected a string at devlog[0].notes[1]"},
      {R"({"version":"1","devlog":[{"version":"1","date":"d","notes":[],"date":"e"}]})",
       "duplicate field `date` at devlog[0]"},
      {R"("0.2.0")", "invalid type: a string, expected struct UpdateManifest"},
      {"null", "invalid type: null"},
      {"true", "invalid type: a boolean"},
      {"12", "invalid type: a number"},
      {R"({"version":"1"} x)", "line 1, column 17"},
      {R"({"version":"1")", "parse error"},
      {"", "parse error"},
      {"{\"version\":\"\xff\"}", "parse error"},
  };
  // Each case is read on its own, so a failing row reports its body and the reader's message
  // without stopping the rows after it.
  for (const auto& c : cases) {
    auto m = read_manifest(c.text);
    if (!c.error) {
      EXPECT_TRUE(m.ok()) << c.text << ": " << m.error();
    } else {
      ASSERT_FALSE(m.ok()) << c.text;
      // A substring match is used because the full message also carries a path such as
      // devlog[0].notes[1] and a line and column. Those are checked exactly in the test further
      // down.
      EXPECT_NE(m.error().find(c.error), std::string::npos) << c.text << ": " << m.error();
    }
  }
}

TEST(Manifest, NothingButWhitespaceAroundTheValue) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"{\"version\":\"1\"}\0"s, "trailing characters at line 1 column 16"},
      {"{\"version\":\"1\"}\n \0{}"s, "trailing characters at line 2 column 2"},
      {"\xEF\xBB\xBF{\"version\":\"1\"}", "expected value at line 1 column 1"},
      {"{\"version\":\"1\0\"}"s, "parse error"},
  };
  for (const Case& c : cases) {
    auto m = read_manifest(c.text);
    ASSERT_FALSE(m.ok()) << c.error;
    EXPECT_NE(m.error().find(c.error), std::string::npos) << m.error();
  }
  // An error names the place, and quotes none of a long token.
  auto m = read_manifest("{\"version\":\"1\",\"x\":t" + std::string(1 << 20, 'r') + "ue}");
  ASSERT_FALSE(m.ok());
  EXPECT_LT(m.error().size(), 200u) << m.error().substr(0, 200);
  EXPECT_NE(m.error().find("line 1, column"), std::string::npos) << m.error().substr(0, 200);
}

// Every error ends with the place where the reader stood (the last byte of
// the value it read: a number's last digit, not the byte that ended it) and
// quotes no more than a few bytes of the body.
TEST(Manifest, ErrorsGiveLineAndColumnAndShortExcerpts) {
  // Columns point at the last byte of the value. In `  "version": 1` the digit is at column 14,
  // after 2 spaces, 9 bytes of key, a colon and a space. In `-12.5e3`, which starts at column 12,
  // the final 3 is at column 18.
  const ManifestCase cases[] = {
      {"{\n  \"version\": 1\n}", "invalid type: a number, expected a string at version at line 2 column 14"},
      {"{\"version\":-12.5e3,\"x\":1}", "invalid type: a number, expected a string at version at line 1 column 18"},
      {"{\"version\":true}", "invalid type: a boolean, expected a string at version at line 1 column 15"},
      {"7", "invalid type: a number, expected struct UpdateManifest at line 1 column 1"},
      {"{\"version\":\"1\",\n\"devlog\":[{\"version\":\"1\",\"date\":\"d\"}]}",
       "missing field `notes` at devlog[0] at line 2 column 36"},
      {"[]", "invalid length 0, expected struct UpdateManifest with 4 elements at line 1 column 2"},
      {R"({"version":"1","version":"2"})", "duplicate field `version` at line 1 column 24"},
  };
  for (const auto& c : cases) {
    auto m = read_manifest(c.text);
    ASSERT_FALSE(m.ok()) << c.text;
    EXPECT_EQ(m.error(), c.error);
  }

  // A number of a million digits, and a string of a megabyte with a control
  // character at its end: the reader's text cut to its first and last bytes.
  const std::string digits = "{\"version\":\"1\",\n\"n\":1" + std::string(1000000, '0') + "}";
  auto m = read_manifest(digits);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error(), "number overflow parsing '1000000000000000\u20260000000000000000' at line 2 column 1000005");
  auto control = read_manifest("{\"version\":\"" + std::string(1 << 20, 'a') + "\x01\"}");
  ASSERT_FALSE(control.ok());
  EXPECT_LT(control.error().size(), 300u) << control.error().substr(0, 300);
  EXPECT_NE(control.error().find("line 1, column 1048589"), std::string::npos) << control.error();
  EXPECT_NE(control.error().find("\u2026aaaaaaaa<U+0001>'"), std::string::npos) << control.error();
}

// A devlog is kept up to its bounds in order; what is left out is counted,
// and still read for faults.
TEST(Manifest, TheDevlogIsKeptWithinItsBounds) {
  // Builds one devlog entry with `notes` notes, each made of `note_bytes` 'n' characters.
  auto entry = [](size_t notes, size_t note_bytes) {
    std::string e = R"({"version":"0.2","date":"d","notes":[)";
    for (size_t i = 0; i < notes; ++i) e += (i ? ",\"" : "\"") + std::string(note_bytes, 'n') + "\"";
    return e + "]}";
  };
  auto devlog = [&](size_t entries, size_t notes, size_t note_bytes) {
    std::string d = R"({"version":"0.2.0","devlog":[)";
    for (size_t i = 0; i < entries; ++i) d += (i ? "," : "") + entry(notes, note_bytes);
    return d + "]}";
  };
  struct Case {
    const char* what;
    std::string text;
    size_t entries, more_entries;
    std::vector<size_t> notes, more_notes;  // of the first and the last entry kept
  };
  // 250 entries keep 100 and count 150. One entry with 5000 notes keeps 1000 and counts 4000. With
  // ten entries of ten 10 KB notes, six entries fill 60 slots and the seventh keeps 3, giving 63.
  // That leaves 7 notes counted in the seventh entry and 3 entries left out.
  const Case cases[] = {
      {"250 entries", devlog(250, 1, 5), 100, 150, {1, 1}, {0, 0}},
      {"5000 empty notes", devlog(1, 5000, 0), 1, 0, {1000, 1000}, {4000, 4000}},
      // Notes of 10 KB kept as 4 KiB each: 63 of them fill the 256 KiB.
      {"long notes", devlog(10, 10, 10000), 7, 3, {10, 3}, {0, 7}},
  };
  for (const Case& c : cases) {
    auto m = read_manifest(c.text);
    ASSERT_TRUE(m.ok()) << c.what << ": " << m.error();
    ASSERT_EQ(m->devlog.size(), c.entries) << c.what;
    EXPECT_EQ(m->more_entries, c.more_entries) << c.what;
    EXPECT_EQ(m->devlog.front().notes.size(), c.notes[0]) << c.what;
    EXPECT_EQ(m->devlog.back().notes.size(), c.notes[1]) << c.what;
    EXPECT_EQ(m->devlog.front().more_notes, c.more_notes[0]) << c.what;
    EXPECT_EQ(m->devlog.back().more_notes, c.more_notes[1]) << c.what;
    size_t bytes = 0;
    for (const DevlogEntry& e : m->devlog) {
      // Version and date each add the per-text overhead, and each kept note adds its length plus
      // that overhead. The sum may exceed MAX_DEVLOG_BYTES by at most two notes' worth.
      bytes += e.version.size() + e.date.size() + 2 * DEVLOG_TEXT_OVERHEAD;
      for (const std::string& n : e.notes) {
        EXPECT_LE(n.size(), MAX_DEVLOG_TEXT_BYTES + 3) << c.what;
        bytes += n.size() + DEVLOG_TEXT_OVERHEAD;
      }
    }
    EXPECT_LE(bytes, MAX_DEVLOG_BYTES + 2 * (MAX_DEVLOG_TEXT_BYTES + DEVLOG_TEXT_OVERHEAD)) << c.what;
  }
  auto cut = read_manifest(devlog(1, 1, 5000));
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(cut->devlog[0].notes[0], std::string(MAX_DEVLOG_TEXT_BYTES, 'n') + "\u2026");

  // A fault in an entry that is not kept fails the manifest all the same.
  std::string faulty = devlog(150, 1, 1);
  // Inserting before the closing "]}" appends a 151st entry, devlog[150], which lies past the
  // entries kept. Its missing `notes` must still fail the whole read.
  faulty.insert(faulty.size() - 2, R"(,{"version":"1","date":"d"})");
  auto m = read_manifest(faulty);
  ASSERT_FALSE(m.ok());
  EXPECT_NE(m.error().find("missing field `notes` at devlog[150]"), std::string::npos) << m.error();
}

// Keys come in a shuffled order, and the devlog mixes an object entry with an array entry. Values
// are stored exactly as written: the "v" prefix stays, an empty date stays empty, and notes keep
// their order.
TEST(Manifest, FieldsKeepTheirValuesAndOrder) {
  auto m = read_manifest(R"({"devlog":[{"notes":["b","a"],"date":"","version":"0.3"},["0.2","2027-01-02",["x"]]],
                            "download_url":"https://h/k.zip","date":"2027-02-03","version":"v0.3"})");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->version, "v0.3");
  EXPECT_EQ(m->date, "2027-02-03");
  EXPECT_EQ(m->download_url, "https://h/k.zip");
  ASSERT_EQ(m->devlog.size(), 2u);
  EXPECT_EQ(m->devlog[0].version, "0.3");
  EXPECT_EQ(m->devlog[0].date, "");
  EXPECT_EQ(m->devlog[0].notes, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(m->devlog[1].date, "2027-01-02");

  // Missing optional fields take their empty values.
  auto only = read_manifest(R"(["0.2.0","d"])");
  ASSERT_TRUE(only.ok());
  EXPECT_EQ(only->date, "d");
  EXPECT_EQ(only->download_url, "");
  EXPECT_TRUE(only->devlog.empty());
}

TEST(Manifest, DeepNestingIsRefusedNotFollowed) {
  // 100000 nested arrays inside an unknown key are refused with a message mentioning "deeper"
  // rather than walked through.
  std::string deep = R"({"version":"1","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  auto m = read_manifest(deep);
  ASSERT_FALSE(m.ok());
  EXPECT_NE(m.error().find("deeper"), std::string::npos) << m.error();
}

TEST(Manifest, BuiltInDevlogIsTheOneRelease) {
  const std::vector<DevlogEntry> log = builtin_devlog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].version, "0.1.0");
  EXPECT_EQ(log[0].date, "2026-12-03");
  ASSERT_EQ(log[0].notes.size(), 4u);
  EXPECT_EQ(log[0].notes[0], "20 Hard-Surface Insets (Corvane-style) with live 3D preview thumbnails");
  EXPECT_EQ(log[0].notes[2], "Hard-Edge Dual Contouring + 45\u00b0 Chamfer + smooth glTF (.glb), STL & OBJ export");
  // The built-in devlog's single entry must carry the same version as CURRENT_VERSION.
  EXPECT_EQ(log[0].version, CURRENT_VERSION);
}

}  // namespace
}  // namespace kvx
