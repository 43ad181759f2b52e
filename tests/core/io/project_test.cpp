/*
 * Tests the project layer: project_json and parse_project work on text, and save_project and
 * load_project work on files. The text tests check the envelope fields, error kinds and exact
 * messages, next_id repair, the nesting and memory limits, and float forms, mostly building input
 * with the envelope helper. The file tests run in a temporary folder. They check that a failed
 * save keeps the old target and leaves no stray file, and that OS errors come through with their
 * error number.
 */
#include "io/project.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "io/json_value.h"
#include "io/json_writer.h"
#include "io/records.h"
#include "scene/equality.h"
#include "scene/factories.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty string, which
// the golden test asserts against.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Writes in binary mode, so NUL and non-UTF-8 bytes reach the file as given.
void write_text(const std::filesystem::path& p, const std::string& s) {
  std::ofstream f(p, std::ios::binary);
  f << s;
}

// The version is spliced in as raw text, so callers can pass "\"1\"" or "1.5" to provoke type
// errors. With the document {"nodes": [], "next_id": 1}, the whole envelope is 92 bytes long.
std::string envelope(const std::string& document, const std::string& version = "1") {
  return R"({"format": "kestrova", "version": )" + version + R"(, "units": "mm", "document": )" + document + "}";
}

TEST(ProjectFile, StartUpDocumentMatchesTheGoldenText) {
  std::string golden = read_text(std::string(KVX_TEST_DATA) + "/io/default_scene.kvx");
  ASSERT_FALSE(golden.empty());
  Document d = default_scene();
  // The written text must match the stored file byte for byte, so a change in layout, key order or
  // float form shows up here.
  EXPECT_EQ(project_json(d), golden);
  auto back = parse_project(golden);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_TRUE(document_eq(*back, d));
}

// The NUL cases report column 93 because the envelope text ends at byte 92. Version 2 with
// document 5 still gives TooNew, so the version is judged before the document is read. A string or
// fractional version is a Parse error, not NotProject.
TEST(ProjectFile, EnvelopeChecks) {
  using K = ProjectError::Kind;
  struct Case {
    std::string text;
    K kind;
    std::string message;  // exact, or a prefix when it ends with '*'
  } cases[] = {
      {"", K::Parse, "invalid project file: *"},
      {"  \n ", K::Parse, "invalid project file: *"},
      {"\xEF\xBB\xBF" + envelope(R"({"nodes": [], "next_id": 1})"), K::Parse, "invalid project file: *"},
      {envelope(R"({"nodes": [], "next_id": 1})") + " {}", K::Parse,
       "invalid project file: trailing characters at line 1 column *"},
      {envelope(R"({"nodes": [], "next_id": 1})") + std::string("\0garbage", 8), K::Parse,
       "invalid project file: trailing characters at line 1 column 93"},
      {envelope(R"({"nodes": [], "next_id": 1})") + std::string(4096, '\0'), K::Parse,
       "invalid project file: trailing characters at line 1 column 93"},
      {"[]", K::NotProject, "not a Kestrova project file"},
      {"{}", K::NotProject, "not a Kestrova project file"},
      {"null", K::NotProject, "not a Kestrova project file"},
      {R"("kestrova")", K::NotProject, "not a Kestrova project file"},
      {R"({"version": 1})", K::NotProject, "not a Kestrova project file"},
      {R"({"format": "Kestrova", "version": 1})", K::NotProject, "not a Kestrova project file"},
      {R"({"format": "kestrova", "version": 2, "document": 5})", K::TooNew,
       "file was written by a newer Kestrova (format v2)"},
      {R"({"format": "kestrova", "version": 4294967298})", K::TooNew,
       "file was written by a newer Kestrova (format v2)"},
      {envelope(R"({"nodes": [], "next_id": 1})", R"("1")"), K::Parse,
       "invalid project file: invalid type: string \"1\", expected u32"},
      {envelope(R"({"nodes": [], "next_id": 1})", "1.5"), K::Parse,
       "invalid project file: invalid type: floating point `1.5`, expected u32"},
      {envelope(R"({"nodes": [], "next_id": 1})", "-1"), K::Parse,
       "invalid project file: invalid value: integer `-1`, expected u32"},
      {R"({"format": "kestrova", "version": 1, "document": {"nodes": [], "next_id": 1}})", K::Parse,
       "invalid project file: missing field `units`"},
      {R"({"format": "kestrova", "units": "mm"})", K::Parse, "invalid project file: missing field `version`"},
      {R"({"format": "kestrova", "units": 5})", K::Parse,
       "invalid project file: invalid type: integer `5`, expected a string"},
      {envelope("{}"), K::Parse, "invalid project file: missing field `nodes`"},
      {envelope(R"({"nodes": []})"), K::Parse, "invalid project file: missing field `next_id`"},
      {envelope(R"({"nodes": [], "next_id": 5.0})"), K::Parse,
       "invalid project file: invalid type: floating point `5.0`, expected u64"},
      {envelope(R"({"nodes": [], "next_id": 1, "environment": null})"), K::Parse,
       "invalid project file: invalid type: null, expected struct Environment"},
      {envelope(R"([[]])"), K::Parse, "invalid project file: invalid length 1, expected struct Document with 4 elements"},
  };
  for (const Case& c : cases) {
    auto r = parse_project(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().kind, c.kind) << c.text;
    std::string m = r.error().message();
    // A trailing '*' turns the expected message into a prefix, for cases where the column or the
    // parser's own wording varies.
    if (c.message.back() == '*')
      EXPECT_EQ(m.rfind(c.message.substr(0, c.message.size() - 1), 0), 0u) << m;
    else
      EXPECT_EQ(m, c.message);
  }
}

TEST(ProjectFile, AcceptsOddButValidEnvelopes) {
  // Envelope key order does not matter, an unknown key like "extra" is ignored, "in" is accepted
  // as units, and trailing whitespace is allowed.
  auto r = parse_project(R"({"units": "in", "document": {"nodes": [], "next_id": 1}, "format": "kestrova",
                              "version": 1, "extra": [1, 2]} )" "\n\r\t ");
  ASSERT_TRUE(r.ok()) << r.error().message();
  // A repeated key takes its last value.
  r = parse_project(envelope(R"({"nodes": [], "next_id": 3, "next_id": 8})"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->next_id, 8u);
}

// Builds the text of one complete sphere node with the given id, for splicing into the nodes or
// components array.
std::string sphere_node(uint64_t id) {
  return R"({"id": )" + std::to_string(id) +
         R"(, "name": "S", "kind": {"Primitive": {"type": "Sphere", "radius": 1}}, "op": "Union", "blend": 0,
         "transform": {"translation": [0,0,0], "rotation_deg": [0,0,0], "scale": 1},
         "modifiers": {"round": 0, "shell": 0}, "color": [1,1,1], "visible": true, "locked": false})";
}

TEST(ProjectFile, NextIdRepair) {
  struct Case {
    std::string nodes, components;
    uint64_t next_id, expected;
  } cases[] = {
      {sphere_node(9), "", 1, 10},
      {"", "", 0, 1},
      {sphere_node(3), "", 50, 50},
      {"", sphere_node(12), 2, 13},
      {sphere_node(std::numeric_limits<uint64_t>::max()), "", 4, std::numeric_limits<uint64_t>::max()},
  };
  // next_id is raised to one past the largest id in nodes or components, and a larger stored value
  // is kept. For example, node 9 with next_id 1 gives 10, and an empty document with 0 gives 1. At
  // UINT64_MAX one past would overflow, so next_id stays at the maximum.
  for (const Case& c : cases) {
    auto r = parse_project(envelope(R"({"nodes": [)" + c.nodes + R"(], "next_id": )" + std::to_string(c.next_id) +
                                    R"(, "components": [)" + c.components + "]}"));
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->next_id, c.expected);
  }
  // With the top id taken, new ids still never collide and are never 0.
  auto r = parse_project(envelope(R"({"nodes": [)" + sphere_node(std::numeric_limits<uint64_t>::max()) + "," +
                                  sphere_node(1) + R"(], "next_id": 1})"));
  ASSERT_TRUE(r.ok());
  Document d = *r;
  // Ids UINT64_MAX and 1 are taken, and the ids handed out here are 2 and then 3.
  EXPECT_EQ(take_id(d), 2u);
  EXPECT_EQ(take_id(d), 3u);
}

// A document whose innermost sphere lies inside `depth` nested groups.
Document nested_groups(int depth) {
  Document d;
  Node inner = new_primitive_node(d, Shape{Shape::Sphere{1}});
  // Each pass wraps the current node in a new group. After depth passes the sphere lies under
  // depth groups, and the outermost group becomes the only root node. Depth 0 leaves the bare
  // sphere.
  for (int i = 0; i < depth; ++i) {
    Node g = new_group_node(d);
    g.children()->push_back(std::move(inner));
    inner = std::move(g);
  }
  d.nodes.push_back(std::move(inner));
  return d;
}

TEST(ProjectFile, NestingLimit) {
  auto thirty = parse_project(project_json(nested_groups(30)));
  ASSERT_TRUE(thirty.ok()) << thirty.error().message();
  EXPECT_TRUE(document_eq(*thirty, nested_groups(30)));
  // One more group than thirty pushes the text past the parser's nesting limit, so the reader
  // rejects it with the recursion message.
  auto deeper = parse_project(project_json(nested_groups(31)));
  ASSERT_FALSE(deeper.ok());
  EXPECT_EQ(deeper.error().message().rfind("invalid project file: recursion limit exceeded at line ", 0), 0u)
      << deeper.error().message();
}

TEST(ProjectFile, FloatFormsRoundTrip) {
  Document d;
  // The values cover fixed and exponent forms, negative zero, the largest float and a subnormal.
  float values[] = {600.0f, 0.000001f, 1e13f, 1e-7f, -0.0f, 3.4028235e38f, 0.1f, 1.0f / 3.0f, -1e-45f};
  for (float v : values) {
    Node n = new_primitive_node(d, Shape{Shape::Sphere{v}});
    n.blend = v;
    d.nodes.push_back(n);
  }
  std::string text = project_json(d);
  for (const char* form : {"600.0", "0.000001", "1e+13", "1e-7", "-0.0", "3.4028235e+38"})
    EXPECT_NE(text.find(std::string(": ") + form + ",\n"), std::string::npos) << form;
  auto back = parse_project(text);
  ASSERT_TRUE(back.ok());
  ASSERT_TRUE(document_eq(*back, d));
  for (size_t i = 0; i < d.nodes.size(); ++i) {
    float a = back->nodes[i].blend, b = d.nodes[i].blend;
    // Comparing bytes catches what a float comparison would miss.
    EXPECT_EQ(std::memcmp(&a, &b, 4), 0) << b;  // the sign of zero survives too
  }
}

TEST(ProjectFile, NonFiniteIsWrittenAsNullAndDoesNotReadBack) {
  Document d = default_scene();
  (*d.nodes[0].children())[0].blend = std::numeric_limits<float>::quiet_NaN();
  std::string text = project_json(d);
  // Writing does not fail on NaN: it emits null. Reading then rejects null where an f32 is
  // expected, so the value never loads silently.
  EXPECT_NE(text.find("\"blend\": null"), std::string::npos);
  auto r = parse_project(text);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "invalid project file: invalid type: null, expected f32");
}

TEST(ProjectFile, ReaderMemoryIsBounded) {
  // A written project fits in five times its size; a text of the same length
  // made of tiny values does not.
  std::string project = project_json(default_scene());
  // The budget is five times the size of a real project.
  const uint64_t budget = 5 * project.size();
  EXPECT_TRUE(json::parse(project, budget).ok());
  std::string zeros = "[0";
  while (zeros.size() + 3 < project.size()) zeros += ",0";
  zeros += "]";
  auto v = json::parse(zeros, budget);
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().rfind("too much data to hold at line 1 column ", 0), 0u) << v.error();
  // The same text parses when no budget is given, so the failure above comes from the budget
  // alone.
  EXPECT_TRUE(json::parse(zeros).ok());
}

TEST(SaveProject, WritesThroughTheTemporaryAndLoadsBack) {
  test::TempDir dir;
  auto target = dir / "scene.kvx";
  // The target starts as "old", so the check below sees it replaced by the full project text.
  write_text(target, "old");
  Document d = default_scene();
  ASSERT_TRUE(save_project(target, d).ok());
  EXPECT_EQ(read_text(target), project_json(d));
  auto back = load_project(target);
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(document_eq(*back, d));
  // A user's file with the name a fixed temporary would have stays untouched.
  write_text(dir / "plain.kvx.tmp", "mine");
  ASSERT_TRUE(save_project(dir / "plain", d).ok());
  EXPECT_EQ(read_text(dir / "plain"), project_json(d));
  EXPECT_EQ(read_text(dir / "plain.kvx.tmp"), "mine");
  // The folder holds exactly these three entries, so the save left no temporary file of its own.
  EXPECT_EQ(test::entries(dir.path), (std::vector<std::string>{"plain", "plain.kvx.tmp", "scene.kvx"}));
}

TEST(SaveProject, RefusesWhatCouldNotBeReadBackAndKeepsTheOldFile) {
  test::TempDir dir;
  auto target = dir / "scene.kvx";
  write_text(target, "old");
  Document nan_doc = default_scene();
  // Each refusal below comes back as kind Io with its own message, and the target still reads
  // "old" afterwards.
  nan_doc.environment.exposure = std::numeric_limits<float>::infinity();
  auto r = save_project(target, nan_doc);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ProjectError::Kind::Io);
  EXPECT_EQ(r.error().message(), "the scene holds a value that is not a finite number");
  r = save_project(target, nested_groups(31));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "the scene is nested too deeply to be read back");
  Document latin1 = default_scene();
  (*latin1.nodes[0].children())[1].name = "D\xF4me";
  r = save_project(target, latin1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "the scene holds text that is not valid UTF-8");
  EXPECT_EQ(read_text(target), "old");
  // Thirty groups, the deepest nesting that reads back, still save.
  EXPECT_TRUE(save_project(target, nested_groups(30)).ok());
}

TEST(SaveProject, RefusesTextLargerThanTheLoaderReads) {
  // Saving it would leave a file that can never be opened again. Control
  // characters take six bytes each in the text ("\u0001"), which keeps the
  // document itself small. (The writer's limit is exact to the byte: JsonWriter.)
  test::TempDir dir;
  auto target = dir / "scene.kvx";
  write_text(target, "old");
  Document d = default_scene();
  // Each 0x01 byte becomes six bytes of text, so kMaxProjectBytes / 6 + 1 of them alone exceed the
  // limit while the document stays small.
  d.nodes[0].name.assign(kMaxProjectBytes / 6 + 1, '\x01');
  auto r = save_project(target, d);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ProjectError::Kind::Io);
  EXPECT_EQ(r.error().message(), "the project is too large for Kestrova to open again (256 MiB at most)");
  EXPECT_EQ(read_text(target), "old");
  // Only the target remains, so the refused save left no partial file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
}

// Many small nodes, no long string: the writer must stop at its limit all the
// same, holding no more than the limit (a 400,000-node scene once built 640 MB
// of text before the save was refused).
Document many_nodes(size_t n) {
  // Copies one box node n times and numbers the copies 1 to n, so ids are unique and next_id is
  // one past the last.
  Document d;
  const Node one = new_primitive_node(d, Shape{Shape::Box{{1, 2, 3}}});
  d.nodes.assign(n, one);
  for (size_t i = 0; i < n; ++i) d.nodes[i].id = i + 1;
  d.next_id = n + 1;
  return d;
}

// Runs the project writer into a Writer with the given byte limit and returns it, so the caller
// can inspect text and too_large.
json::Writer write_limited(const Document& d, uint64_t limit) {
  json::Writer w(limit);
  io::write_document(w, d);
  return w;
}

TEST(SaveProject, ManySmallNodesStopAtTheLimit) {
  const Document small = many_nodes(40);
  const std::string full = write_limited(small, UINT64_MAX).text();
  EXPECT_FALSE(write_limited(small, full.size()).too_large());
  EXPECT_EQ(write_limited(small, full.size()).text(), full);
  // At each limit below the full size, the writer must report too_large, hold no more than the
  // limit, and hold a prefix of the full text. Limit 0 allows nothing at all.
  for (uint64_t limit : {uint64_t{0}, uint64_t{1}, uint64_t{1000}, uint64_t{full.size() / 2}, uint64_t{full.size() - 1}}) {
    SCOPED_TRACE(limit);
    json::Writer w = write_limited(small, limit);
    EXPECT_TRUE(w.too_large());
    EXPECT_LE(w.text().size(), limit);
    EXPECT_GT(w.text().size() + 40, limit);  // it stopped at the piece that passed, not before
    EXPECT_EQ(full.compare(0, w.text().size(), w.text()), 0);
  }
  // Past a few megabytes the text takes its limit at once instead of doubling.
  const uint64_t limit = 6u << 20;
  json::Writer big = write_limited(many_nodes(20000), limit);  // about 33 MB in full
  EXPECT_TRUE(big.too_large());
  EXPECT_LE(big.text().size(), limit);
  // The capacity check shows the buffer never grew past the limit while it was being written.
  EXPECT_LE(big.text().capacity(), limit);
}

TEST(SaveProject, ReadOnlyFolderGivesTheOsErrorAndKeepsTheTarget) {
  test::TempDir dir;
  auto target = dir / "scene.kvx";
  write_text(target, "old");
  // Removing write permission on the folder means no new file can be created there.
  chmod(dir.path.c_str(), 0555);
  // Root ignores folder permissions, so the save runs as an unprivileged user
  // in a child process when the tests run as root.
  std::string message;
  if (geteuid() == 0) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      // The child switches to group and user 65534 before saving. Exit code 3 marks a failed
      // switch, which the status check below turns into a test failure.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      auto r = save_project(target, default_scene());
      std::string m = r.ok() ? "ok" : r.error().message();
      (void)!write(fds[1], m.data(), m.size());
      _exit(0);
    }
    // The parent closes its write end so that read returns 0 once the child exits.
    close(fds[1]);
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) message.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  } else {
    auto r = save_project(target, default_scene());
    message = r.ok() ? "ok" : r.error().message();
  }
  // Permissions are restored before the expectations, so a failed check does not leave the folder
  // read-only.
  chmod(dir.path.c_str(), 0755);
  // OS errors come through as the system text followed by "(os error N)".
  EXPECT_EQ(message, "Permission denied (os error 13)");
  EXPECT_EQ(read_text(target), "old");
}

TEST(SaveProject, RenameFailureKeepsTheTargetAndRemovesTheTemporary) {
  // A directory in the target's place cannot be replaced by a file: the rename
  // fails, which stands for a target held by another program.
  test::TempDir dir;
  auto target = dir / "scene.kvx";
  std::filesystem::create_directories(target / "inside");
  auto r = save_project(target, default_scene());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ProjectError::Kind::Io);
  EXPECT_NE(r.error().message().find("(os error "), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
  // The only entry is the directory in the target's place, so nothing the save created stays
  // behind.
  EXPECT_EQ(test::entries(dir.path), std::vector<std::string>{"scene.kvx"});
}

TEST(LoadProject, IoErrors) {
  test::TempDir dir;
  auto missing = load_project(dir / "nope.kvx");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
  // A single trailing byte makes the file invalid UTF-8. The message carries no "invalid project
  // file" prefix, unlike parse errors.
  write_text(dir / "latin1.kvx", envelope(R"({"nodes": [], "next_id": 1})") + "\xE9");
  auto bad = load_project(dir / "latin1.kvx");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "stream did not contain valid UTF-8");
  // Loading a directory fails with kind Io.
  auto folder = load_project(dir.path);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().kind, ProjectError::Kind::Io);
  ASSERT_EQ(mkfifo((dir / "fifo.kvx").c_str(), 0600), 0);
  // A FIFO with no writer would block a plain open or read, and the load must return an Io error
  // instead.
  auto fifo = load_project(dir / "fifo.kvx");  // must not block
  ASSERT_FALSE(fifo.ok());
  EXPECT_EQ(fifo.error().kind, ProjectError::Kind::Io);
}

}  // namespace
}  // namespace kvx
