// Picture decoding: the extension chooses the format, the bytes must match it,
// and files or headers beyond the limits fail before any decoding.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <random>

#include "media/decoders.h"
#include "media/media.h"
#include "media_fixtures.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

using test::as_span;
using test::rgba;

RgbaImage sample_picture(uint32_t w = 7, uint32_t h = 5) {
  return test::make_picture(w, h, [](uint32_t x, uint32_t y) {
    return rgba(x * 30 % 256, y * 50 % 256, (x + y) * 20 % 256, x == 0 ? 0 : 255 - y * 10);
  });
}

uint32_t crc32(const std::string& s) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : s) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string png_chunk(const std::string& type, const std::string& data) {
  return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc32(type + data));
}

// A well-formed PNG header that declares w × h pixels, followed by a tiny IDAT.
std::string png_declaring(uint32_t w, uint32_t h) {
  std::string ihdr = be32(w) + be32(h) + std::string("\x08\x06\x00\x00\x00", 5);
  std::string idat("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", idat) +
         png_chunk("IEND", "");
}

std::string bmp_declaring(int32_t w, int32_t h) {
  std::string s = test::bmp_bytes(sample_picture(2, 2));
  for (int k = 0; k < 4; ++k) {
    s[18 + k] = static_cast<char>(static_cast<uint32_t>(w) >> (8 * k));
    s[22 + k] = static_cast<char>(static_cast<uint32_t>(h) >> (8 * k));
  }
  return s;
}

std::string jpeg_declaring(uint16_t w, uint16_t h) {
  std::string s("\xFF\xD8\xFF\xC0\x00\x0B\x08", 7);
  s += static_cast<char>(h >> 8);
  s += static_cast<char>(h & 0xFF);
  s += static_cast<char>(w >> 8);
  s += static_cast<char>(w & 0xFF);
  s += std::string("\x01\x01\x11\x00", 4);
  s += std::string("\xFF\xD9", 2);
  return s;
}

// A lossless WebP header declaring w × h (each at most 16384).
std::string webp_declaring(uint32_t w, uint32_t h) {
  uint32_t bits = (w - 1) | ((h - 1) << 14);
  std::string vp8l("\x2f", 1);
  for (int k = 0; k < 4; ++k) vp8l += static_cast<char>(bits >> (8 * k));
  vp8l += std::string(16, '\0');
  auto le32 = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  std::string chunk = "VP8L" + le32(static_cast<uint32_t>(vp8l.size())) + vp8l;
  return "RIFF" + le32(static_cast<uint32_t>(4 + chunk.size())) + "WEBP" + chunk;
}

TEST(PictureFormat, ExtensionsNameFormatsWithoutRegardToCase) {
  struct Case {
    const char* path;
    std::optional<PictureFormat> format;
  };
  const Case cases[] = {
      {"a.png", PictureFormat::Png},   {"a.APNG", PictureFormat::Png},   {"a.Jpg", PictureFormat::Jpeg},
      {"a.jpeg", PictureFormat::Jpeg}, {"a.JFIF", PictureFormat::Jpeg},  {"a.webp", PictureFormat::WebP},
      {"a.BMP", PictureFormat::Bmp},   {"x/y.z.ico", PictureFormat::Ico}, {"a.gif", std::nullopt},
      {"a.tif", std::nullopt},         {"png", std::nullopt},            {".png", std::nullopt},
      {"a.", std::nullopt},            {"a.png.txt", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(picture_format_from_path(c.path), c.format) << c.path;
}

TEST(PictureDecode, EveryFormatRoundTripsThroughItsExtension) {
  RgbaImage src = sample_picture();
  struct Case {
    const char* ext;
    std::string bytes;
  };
  const Case cases[] = {
      {"png", test::png_bytes(src)},
      {"APNG", test::png_bytes(src)},
      {"bmp", test::bmp_bytes(src)},
      {"webp", test::webp_bytes(src)},
      {"ico", test::ico_bytes({{7, 5, 32, test::png_bytes(src)}})},
      {"ico", test::ico_bytes({{7, 5, 32, test::dib_bytes(src, 32)}})},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    std::optional<RgbaImage> mem = decode_picture_as(as_span(c.bytes), c.ext);
    ASSERT_TRUE(mem);
    EXPECT_EQ(mem->w, src.w);
    EXPECT_EQ(mem->h, src.h);
    EXPECT_EQ(mem->rgba, src.rgba);
    auto path = dir / (std::string("pic.") + c.ext);
    test::write_bytes(path, c.bytes);
    std::optional<RgbaImage> file = read_picture_file(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->rgba, src.rgba);
  }
}

TEST(PictureDecode, JpegDecodesCloseToTheSource) {
  RgbaImage src = test::make_picture(16, 8, [](uint32_t x, uint32_t) { return rgba(40 + x * 8, 120, 200, 255); });
  for (const char* ext : {"jpg", "jpeg", "JFIF"}) {
    std::optional<RgbaImage> img = decode_picture_as(as_span(test::jpeg_bytes(src)), ext);
    ASSERT_TRUE(img) << ext;
    ASSERT_EQ(img->rgba.size(), src.rgba.size());
    for (size_t i = 0; i < src.rgba.size(); ++i) EXPECT_NEAR(img->rgba[i], src.rgba[i], 12) << i;
  }
}

TEST(PictureDecode, BytesOfAnotherFormatThanTheExtensionNamesFail) {
  RgbaImage src = sample_picture();
  const std::string png = test::png_bytes(src), jpg = test::jpeg_bytes(src), bmp = test::bmp_bytes(src),
                    webp = test::webp_bytes(src);
  struct Case {
    const std::string* bytes;
    const char* ext;
  };
  const Case cases[] = {{&png, "jpg"}, {&png, "bmp"}, {&png, "webp"}, {&png, "ico"}, {&png, "gif"},
                        {&jpg, "png"}, {&bmp, "png"}, {&webp, "png"}, {&bmp, "ico"}, {&png, ""}};
  for (const Case& c : cases) EXPECT_FALSE(decode_picture_as(as_span(*c.bytes), c.ext)) << c.ext;
  // Each decoder rejects empty and truncated input.
  for (const char* ext : {"png", "jpg", "bmp", "webp", "ico"}) {
    EXPECT_FALSE(decode_picture_as({}, ext)) << ext;
  }
  EXPECT_FALSE(decode_picture_as(as_span(png.substr(0, png.size() / 2)), "png"));
  EXPECT_FALSE(decode_picture_as(as_span(webp.substr(0, 20)), "webp"));
}

TEST(PictureDecode, PicturesInMemoryAreRecognisedByContent) {
  RgbaImage src = sample_picture();
  for (const std::string& bytes : {test::png_bytes(src), test::bmp_bytes(src), test::webp_bytes(src),
                                   test::ico_bytes({{7, 5, 32, test::png_bytes(src)}})}) {
    std::optional<RgbaImage> img = decode_picture_guess(as_span(bytes));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->rgba, src.rgba);
  }
  EXPECT_TRUE(decode_picture_guess(as_span(test::jpeg_bytes(src))));
  EXPECT_FALSE(decode_picture_guess(as_span(std::string("GIF89a........"))));
}

TEST(PictureDecode, HeadersDeclaringTooManyPixelsFail) {
  // Each of these is tiny but declares a picture far beyond the pixel cap.
  EXPECT_FALSE(decode_picture_as(as_span(png_declaring(60000, 60000)), "png"));
  EXPECT_FALSE(decode_picture_as(as_span(bmp_declaring(60000, 60000)), "bmp"));
  // A PNG chunk that declares more bytes than the file holds (found by fuzzing:
  // the decoder reserved that much before reading).
  std::string long_chunk = png_declaring(3, 2);
  long_chunk.replace(33, 4, be32(0x3FFFFFF0u));
  EXPECT_FALSE(decode_picture_as(as_span(long_chunk), "png"));
  // Within the cap, but a BMP whose rows are not in the file is damaged.
  EXPECT_FALSE(decode_picture_as(as_span(bmp_declaring(8000, 8000)), "bmp"));
  EXPECT_FALSE(decode_picture_as(as_span(bmp_declaring(8000, -8000)), "bmp"));
  // A lower cap applies to every decoder.
  RgbaImage pic = sample_picture(40, 30);
  for (const char* ext : {"png", "bmp", "webp"}) {
    std::string bytes = std::string(ext) == "png" ? test::png_bytes(pic)
                        : std::string(ext) == "bmp" ? test::bmp_bytes(pic) : test::webp_bytes(pic);
    EXPECT_TRUE(decode_picture_as(as_span(bytes), ext, 1200)) << ext;
    EXPECT_FALSE(decode_picture_as(as_span(bytes), ext, 1199)) << ext;
  }
  EXPECT_FALSE(decode_picture_as(as_span(test::ico_bytes({{40, 30, 32, test::dib_bytes(pic, 32)}})), "ico", 1199));
  EXPECT_FALSE(decode_picture_as(as_span(test::ico_bytes({{40, 30, 32, test::png_bytes(pic)}})), "ico", 1199));
  EXPECT_FALSE(decode_picture_as(as_span(jpeg_declaring(60000, 60000)), "jpg"));
  EXPECT_FALSE(decode_picture_as(as_span(webp_declaring(16384, 16384)), "webp"));
  std::string dib = test::dib_bytes(sample_picture(2, 2), 32);
  dib[4] = '\x60', dib[5] = '\xEA', dib[8] = '\xC0', dib[9] = '\xD4', dib[10] = '\x01';  // 60000 × 2·60000
  EXPECT_FALSE(decode_picture_as(as_span(test::ico_bytes({{0, 0, 32, dib}})), "ico"));
  EXPECT_FALSE(decode_picture_as(as_span(test::ico_bytes({{0, 0, 32, png_declaring(60000, 60000)}})), "ico"));
}

// A grey w × h baseline JPEG of `scans` scans: one Huffman code each for the
// DC difference 0 and the end of block, so a scan with no data decodes to grey.
std::string jpeg_of_scans(uint16_t w, uint16_t h, int scans) {
  auto segment = [](uint8_t marker, const std::string& data) {
    size_t len = data.size() + 2;
    return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(len >> 8), static_cast<char>(len & 0xFF)} +
           data;
  };
  std::string counts(16, '\0');
  counts[0] = 1;
  std::string s("\xFF\xD8", 2);
  s += segment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));
  s += segment(0xC0, std::string{8, static_cast<char>(h >> 8), static_cast<char>(h & 0xFF), static_cast<char>(w >> 8),
                                 static_cast<char>(w & 0xFF), 1, 1, 0x11, 0});
  s += segment(0xC4, std::string(1, '\x00') + counts + std::string(1, '\0'));
  s += segment(0xC4, std::string(1, '\x10') + counts + std::string(1, '\0'));
  for (int i = 0; i < scans; ++i) s += segment(0xDA, std::string{1, 1, 0, 0, 63, 0}) + std::string(2, '\0');
  return s + "\xFF\xD9";
}

// A zlib stream of n zero bytes: fixed-Huffman deflate, one literal and then
// copies of 258 bytes at distance 1 (13 bits each), so it inflates ~160-fold.
std::string zlib_of_zeros(size_t n) {
  std::string out("\x78\x01", 2);
  uint32_t acc = 0;
  int nbits = 0;
  auto bits_lsb = [&](uint32_t v, int count) {
    for (int i = 0; i < count; ++i) {
      acc |= ((v >> i) & 1u) << nbits;
      if (++nbits == 8) {
        out += static_cast<char>(acc);
        acc = 0;
        nbits = 0;
      }
    }
  };
  auto code = [&](uint32_t c, int len) {  // Huffman codes go most significant bit first
    for (int i = len - 1; i >= 0; --i) bits_lsb((c >> i) & 1u, 1);
  };
  bits_lsb(1, 1);  // final block
  bits_lsb(1, 2);  // fixed codes
  size_t left = n;
  if (left > 0) code(0x30, 8), --left;  // literal 0
  for (; left >= 258; left -= 258) code(0xC5, 8), code(0, 5);  // length 258, distance 1
  for (; left > 0; --left) code(0x30, 8);
  code(0, 7);  // end of block
  if (nbits > 0) out += static_cast<char>(acc);
  return out + be32(static_cast<uint32_t>((n % 65521) << 16 | 1));
}

TEST(PictureDecode, DecodingWorkAndMemoryStayWithinThePicture) {
  // Every JPEG scan is decoded over the whole picture: scans times pixels is
  // capped, so a small file cannot ask for thousands of passes over a large one.
  std::optional<RgbaImage> few = decode_picture_as(as_span(jpeg_of_scans(512, 512, 10)), "jpg");
  ASSERT_TRUE(few);
  EXPECT_EQ(few->w, 512u);
  EXPECT_EQ(test::pixel(*few, 300, 200), rgba(128, 128, 128, 255));
  EXPECT_FALSE(decode_picture_as(as_span(jpeg_of_scans(512, 512, 8193)), "jpg"));
  EXPECT_TRUE(decode_picture_as(as_span(jpeg_of_scans(16, 16, 8193)), "jpg"));

  // A 1 × 1 PNG whose data inflates to 16 MB: the decoder's buffer may not grow
  // far past what the picture and the file need.
  std::string ihdr = be32(1) + be32(1) + std::string("\x08\x06\x00\x00\x00", 5);
  std::string bomb = std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) +
                     png_chunk("IDAT", zlib_of_zeros(16 << 20)) + png_chunk("IEND", "");
  EXPECT_FALSE(decode_picture_as(as_span(bomb), "png"));
  std::string one = std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) +
                    png_chunk("IDAT", zlib_of_zeros(5)) + png_chunk("IEND", "");
  ASSERT_TRUE(decode_picture_as(as_span(one), "png"));

  // A large picture that hardly compresses still decodes.
  std::mt19937 rng(5);
  RgbaImage noise = test::make_picture(600, 400, [&](uint32_t, uint32_t) { return static_cast<uint32_t>(rng()); });
  std::optional<RgbaImage> back = decode_picture_as(as_span(test::png_bytes(noise)), "png");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->rgba, noise.rgba);
}

TEST(PictureDecode, JpegHuffmanTablesOfMoreThan256CodesAreRefused) {
  // Found by fuzzing: the JPEG decoder overran its Huffman table for a DHT whose
  // counts add up to more than 256 codes.
  std::string dht("\xFF\xC4\x00\x13\x00", 5);
  dht += std::string(16, '\x11');  // 16 · 17 = 272 codes
  std::string soi("\xFF\xD8", 2);
  EXPECT_FALSE(decode_picture_as(as_span(soi + dht), "jpg"));
  // Also after the header and a valid picture's own tables.
  std::string good = test::jpeg_bytes(sample_picture());
  ASSERT_TRUE(decode_picture_as(as_span(good), "jpg"));
  EXPECT_FALSE(decode_picture_as(as_span(good.substr(0, good.size() - 2) + dht + "\xFF\xD9"), "jpg"));
}

// The table check as stb would meet it: a walk from every FF C4 in turn.
bool huffman_tables_fit_by_walking(std::span<const uint8_t> b) {
  auto byte_at = [&](size_t i) -> uint32_t { return i < b.size() ? b[i] : 0; };
  for (size_t m = 0; m + 1 < b.size(); ++m) {
    if (b[m] != 0xFF || b[m + 1] != 0xC4) continue;
    size_t p = m + 2;
    int64_t left = static_cast<int64_t>((byte_at(p) << 8) | byte_at(p + 1)) - 2;
    p += 2;
    while (left > 0 && p < b.size()) {
      uint32_t q = byte_at(p++);
      if ((q >> 4) > 1 || (q & 15) > 3) break;
      uint32_t codes = 0;
      for (int i = 0; i < 16; ++i) codes += byte_at(p++);
      if (codes > 256) return false;
      p += codes;
      left -= 17 + codes;
    }
  }
  return true;
}

TEST(PictureDecode, JpegTableCheckAgreesWithWalkingEveryMarker) {
  // Bytes rich in markers, table classes, small and large counts and short
  // segment lengths, so that walks overlap, run out, stop and find bad tables.
  std::mt19937 rng(17);
  const uint8_t alphabet[] = {0xFF, 0xC4, 0x00, 0x00, 0x00, 0x01, 0x03, 0x10, 0x13, 0x04, 0x11, 0x20, 0x30, 0x60, 0xF0};
  int refused = 0, accepted = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    std::vector<uint8_t> b(rng() % 700);
    for (auto& v : b) v = rng() % 4 ? alphabet[rng() % std::size(alphabet)] : static_cast<uint8_t>(rng());
    bool want = huffman_tables_fit_by_walking(b);
    ASSERT_EQ(detail::jpeg_huffman_tables_fit(b), want) << trial;
    (want ? accepted : refused)++;
  }
  EXPECT_GT(refused, 300);
  EXPECT_GT(accepted, 300);

  // Markers every 21 bytes, each opening a segment of 65533 bytes over the
  // same chain of small tables: one table of 257 codes near the end is found
  // from every marker within reach of it, and from none beyond.
  std::string rec = std::string(1, '\0') + '\x04' + std::string(15, '\0') + "\xFF\xC4\xFF\xFF";
  std::string chain("\xFF\xD8\xFF\xC4\xFF\xFF", 6);
  while (chain.size() < 80000) chain += rec;
  std::string bad = std::string(1, '\0') + '\x11' + std::string(15, '\x10') + std::string(257, '\0');
  for (const std::string& bytes : {chain, chain + bad}) {
    EXPECT_EQ(detail::jpeg_huffman_tables_fit(as_span(bytes)), huffman_tables_fit_by_walking(as_span(bytes)));
  }
  EXPECT_TRUE(detail::jpeg_huffman_tables_fit(as_span(chain)));
  EXPECT_FALSE(detail::jpeg_huffman_tables_fit(as_span(chain + bad)));
}

TEST(PictureFile, OnlyRegularFilesWithinTheSizeCapAreRead) {
  test::TempDir dir;
  std::string png = test::png_bytes(sample_picture());

  auto fifo = dir / "fifo.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(read_picture_file(fifo));  // must not block waiting for a writer

  auto folder = dir / "folder.png";
  std::filesystem::create_directory(folder);
  EXPECT_FALSE(read_picture_file(folder));

  auto device = dir / "zero.png";
  std::filesystem::create_symlink("/dev/zero", device);
  EXPECT_FALSE(read_picture_file(device));

  auto big = dir / "big.png";
  test::write_bytes(big, png);
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(MAX_PICTURE_FILE_BYTES + 1)), 0);
  EXPECT_FALSE(read_picture_file(big));

  auto link = dir / "link.png";
  test::write_bytes(dir / "target.png", png);
  std::filesystem::create_symlink(dir / "target.png", link);
  EXPECT_TRUE(read_picture_file(link));

  EXPECT_FALSE(read_picture_file(dir / "missing.png"));
  EXPECT_FALSE(read_picture_file(std::string("target.png\0.png", 15)));
}

TEST(Ico, TheLargestEntryIsChosen) {
  RgbaImage small = test::make_picture(16, 16, [](uint32_t, uint32_t) { return rgba(255, 0, 0, 255); });
  RgbaImage large = test::make_picture(32, 32, [](uint32_t, uint32_t) { return rgba(0, 0, 255, 255); });
  for (bool large_first : {false, true}) {
    std::vector<test::IcoEntry> entries = {{16, 16, 32, test::png_bytes(small)}, {32, 32, 32, test::dib_bytes(large, 32)}};
    if (large_first) std::swap(entries[0], entries[1]);
    std::optional<RgbaImage> img = decode_ico(as_span(test::ico_bytes(entries)));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->w, 32u);
    EXPECT_EQ(test::pixel(*img, 5, 5), rgba(0, 0, 255, 255));
  }
  // A declared size of 0 means 256, which beats 32.
  RgbaImage big = test::make_picture(256, 256, [](uint32_t, uint32_t) { return rgba(0, 255, 0, 255); });
  std::optional<RgbaImage> img =
      decode_ico(as_span(test::ico_bytes({{32, 32, 32, test::dib_bytes(large, 32)}, {0, 0, 32, test::png_bytes(big)}})));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->w, 256u);
}

TEST(Ico, BitmapPayloadsOfEveryDepthDecodeWithTheirMask) {
  // Two colours and a transparent corner; the palette depths look colours up.
  const uint32_t red = rgba(200, 10, 20, 255), blue = rgba(5, 30, 220, 255);
  RgbaImage src = test::make_picture(9, 3, [&](uint32_t x, uint32_t y) {
    if (x == 0 && y == 0) return rgba(0, 0, 0, 0);
    return (x + y) % 2 ? red : blue;
  });
  const std::vector<uint32_t> palette = {0x000000, 0x140AC8, 0xDC1E05};  // 0xBBGGRR
  for (uint16_t bpp : {32, 24, 8, 4, 1}) {
    SCOPED_TRACE(bpp);
    RgbaImage pic = src;
    std::vector<uint32_t> pal = palette;
    if (bpp == 1) {  // two entries only: black stands for blue
      pal = {0x000000, 0x140AC8};
      pic = test::make_picture(9, 3, [&](uint32_t x, uint32_t y) {
        if (x == 0 && y == 0) return rgba(0, 0, 0, 0);
        return (x + y) % 2 ? red : rgba(0, 0, 0, 255);
      });
    }
    std::optional<RgbaImage> img = decode_ico(as_span(test::ico_bytes({{9, 3, bpp, test::dib_bytes(pic, bpp, pal)}})));
    ASSERT_TRUE(img);
    ASSERT_EQ(img->w, 9u);
    ASSERT_EQ(img->h, 3u);
    for (uint32_t y = 0; y < 3; ++y)
      for (uint32_t x = 0; x < 9; ++x) {
        uint32_t want = test::pixel(pic, x, y);
        if (x == 0 && y == 0) {
          EXPECT_EQ(test::pixel(*img, x, y) >> 24, 0u);
        } else {
          EXPECT_EQ(test::pixel(*img, x, y), want) << x << "," << y;
        }
      }
  }
}

TEST(Ico, ThirtyTwoBitIconsWithoutAlphaUseTheirMask) {
  RgbaImage src = test::make_picture(4, 4, [](uint32_t x, uint32_t) { return rgba(10, 20, 30, x < 2 ? 0 : 255); });
  std::optional<RgbaImage> img = decode_ico(as_span(test::ico_bytes({{4, 4, 32, test::dib_bytes(src, 32, {}, true)}})));
  ASSERT_TRUE(img);
  EXPECT_EQ(test::pixel(*img, 0, 0) >> 24, 0u);
  EXPECT_EQ(test::pixel(*img, 3, 0), rgba(10, 20, 30, 255));
}

TEST(Ico, DamagedIconsFail) {
  RgbaImage src = sample_picture(8, 8);
  std::string dib = test::dib_bytes(src, 32);
  std::string good = test::ico_bytes({{8, 8, 32, dib}});
  ASSERT_TRUE(decode_ico(as_span(good)));

  std::string no_entries = good;
  no_entries[4] = 0;
  std::string cursor = good;  // type 2 is a cursor file
  cursor[2] = 2;
  std::string past_end = good;
  past_end[18] = '\x7F';  // payload offset far beyond the file
  std::string truncated = test::ico_bytes({{8, 8, 32, dib.substr(0, 40 + 8 * 8 * 2)}});
  std::string compressed = dib;
  compressed[16] = 1;
  std::string bad_depth = dib;
  bad_depth[14] = 16;
  const std::vector<uint32_t> pal = {0};
  RgbaImage black = test::make_picture(8, 8, [](uint32_t, uint32_t) { return rgba(0, 0, 0, 255); });
  std::string bad_index = test::dib_bytes(black, 8, pal);
  bad_index[44] = 5;  // index 5 in a palette of one colour
  for (const std::string& bytes : {no_entries, cursor, past_end, truncated, test::ico_bytes({{8, 8, 32, compressed}}),
                                   test::ico_bytes({{8, 8, 16, bad_depth}}), test::ico_bytes({{8, 8, 8, bad_index}}),
                                   good.substr(0, 10)}) {
    EXPECT_FALSE(decode_ico(as_span(bytes)));
  }
}

}  // namespace
}  // namespace kvx
