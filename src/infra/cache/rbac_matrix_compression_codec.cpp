/*
 * Turns an RBAC matrix into the payload kept in Redis and back, with optional compression. The
 * writing side marshals to JSON and compresses it with the codec named by an environment variable.
 * The reading side ignores that variable and tells the format from the first bytes, so payloads
 * written under different settings can be read side by side. Each format a writer produces must
 * therefore stay recognisable by its opening bytes. Compression that fails on writing falls back
 * to plain JSON, while decompression that fails on reading is reported as an error.
 */
#include "infra/cache/rbac_matrix_compression_codec.h"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

#include "core/json.h"
#include "core/strconv.h"
#include "infra/log/log.h"

namespace morvelin::cache {

namespace {

constexpr double kMB = 1048576.0;
// A brotli stream has no magic number of its own, so this byte is written in front of it for the
// reader to recognise. It is not part of the stream and must be cut off before decoding.
constexpr unsigned char kBrotliMarker = 0xFB;
// The strongest of the usual presets; higher levels cost far more time for
// little gain on JSON.
constexpr int kZstdLevel = 19;

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Trimming cannot damage a compressed payload: those begin with 0x1F, 0x28 or 0xFB, none of which
// is one of these four characters.
std::string_view trimLeading(std::string_view s) {
  while (!s.empty() && (s[0] == ' ' || s[0] == '\t' || s[0] == '\n' || s[0] == '\r')) s.remove_prefix(1);
  return s;
}

Result<std::string> gzipDeflate(std::string_view in) {
  z_stream zs{};
  // Adding 16 to the window bits asks zlib for a gzip header and trailer instead of its own
  // format. The reader's inflateInit2 uses the same sum.
  if (deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return Fail(Errorf("gzip writer: {}", zs.msg ? zs.msg : "init failed"));
  }
  std::string out;
  // deflateBound covers the worst case, so a single deflate call with Z_FINISH can complete the
  // stream. Any result other than Z_STREAM_END is then a failure, not a request for more room.
  out.resize(deflateBound(&zs, in.size()) + 32);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  size_t n = zs.total_out;
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return Fail("gzip close: deflate failed");
  out.resize(n);
  return out;
}

}  // namespace

// The variable is read again on each call, so a change applies to the next matrix written. Case
// and surrounding white space do not matter: " ZSTD " gives "zstd". Unset or blank gives gzip
// silently, an unknown name gives gzip with a warning that quotes the text as it was set.
rbacMatrixCodec rbacMatrixCompressionCodec() {
  const char* raw = std::getenv("RBAC_MATRIX_COMPRESSION");
  std::string set = raw ? raw : "";
  std::string v = set;
  // The lambda takes unsigned char because tolower is undefined for negative values other than
  // EOF, which a plain char above 0x7F can be.
  std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return std::tolower(c); });
  auto b = v.find_first_not_of(" \t\n\r\v\f");
  auto e = v.find_last_not_of(" \t\n\r\v\f");
  v = b == std::string::npos ? "" : v.substr(b, e - b + 1);
  if (v.empty()) return "gzip";
  if (v == "gzip" || v == "none" || v == "zstd" || v == "brotli") return v;
  log::Warnf("[Proactive Cache RBAC] unknown {}={}, using {}", "RBAC_MATRIX_COMPRESSION", strconv::Quote(set), "gzip");
  return "gzip";
}

Result<std::string> compressRbacMatrixGzip(std::string_view in) { return gzipDeflate(in); }

Result<std::string> compressRbacMatrixZstd(std::string_view in) {
  std::string out(ZSTD_compressBound(in.size()), '\0');
  // The return value is either the compressed size or an error code, so it must pass ZSTD_isError
  // before it serves as a length.
  size_t n = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), kZstdLevel);
  if (ZSTD_isError(n)) return Fail("zstd write: {}", ZSTD_getErrorName(n));
  out.resize(n);
  return out;
}

Result<std::string> compressRbacMatrixBrotli(std::string_view in) {
  size_t cap = BrotliEncoderMaxCompressedSize(in.size());
  // A bound of 0 means the library could not give one, and the input size plus some slack is used
  // instead.
  if (cap == 0) cap = in.size() + 1024;
  std::string out(cap + 1, '\0');
  out[0] = static_cast<char>(kBrotliMarker);
  // n goes in as the room behind the marker and comes back as the stream's length. A stream of 500
  // bytes thus gives a string of 501.
  size_t n = cap;
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const uint8_t*>(in.data()), &n,
                             reinterpret_cast<uint8_t*>(out.data() + 1))) {
    return Fail("brotli write: compression failed");
  }
  out.resize(n + 1);
  return out;
}

Result<CompressResult> compressRbacMatrix(std::string_view json) {
  auto start = Clock::now();
  CompressResult r;
  r.codec = rbacMatrixCompressionCodec();
  // Starts as the unchanged text, which is what the "none" codec returns.
  Result<std::string> p = std::string(json);
  if (r.codec == "zstd") p = compressRbacMatrixZstd(json);
  else if (r.codec == "brotli") p = compressRbacMatrixBrotli(json);
  else if (r.codec != "none") p = compressRbacMatrixGzip(json);
  r.elapsedMs = since(start);
  if (!p) return Fail(p.error());
  r.payload = std::move(*p);
  return r;
}

Result<std::string> marshalRbacMatrixForRedis(const types::ReverseRBACMatrixOutput& m) {
  auto start = Clock::now();
  auto js = json::Marshal(m);
  if (!js) {
    log::Warnf("failed to marshal value: {}", js.error().Message());
    return Fail(js.error());
  }
  rbacMatrixCodec codec = rbacMatrixCompressionCodec();
  if (codec == "none") return std::move(*js);
  // The compressed forms carry the text with a line feed, as an encoder
  // writing into the compressor leaves it; readers accept both.
  std::string text = *js + "\n";
  Result<std::string> p = codec == "zstd"     ? compressRbacMatrixZstd(text)
                          : codec == "brotli" ? compressRbacMatrixBrotli(text)
                                              : compressRbacMatrixGzip(text);
  if (!p) {
    log::Warnf("[Proactive Cache RBAC] failed to compress RBAC matrix (codec={}), storing uncompressed JSON ({} bytes, "
               "{:.2f} MB): {}",
               codec, js->size(), js->size() / kMB, p.error().Message());
    // Storing plain JSON is fine for readers, which recognise it by its opening brace whatever
    // codec is configured.
    return std::move(*js);
  }
  log::Debugf("[Proactive Cache RBAC] RBAC matrix stream-marshal+compress codec={} after={} bytes ({:.2f} MB) "
              "compress_ms={:.2f}",
              codec, p->size(), p->size() / kMB, since(start));
  return std::move(*p);
}

// Expects leading white space to be gone already: " {}" would come out as "unknown". The empty
// check must stay first, since the tests after it read t[0].
std::string rbacMatrixPayloadEncodingTrimmed(std::string_view t) {
  // The bytes are compared as unsigned, because where char is signed 0x8B would read as -117 and
  // never match.
  auto u = [&](size_t i) { return static_cast<unsigned char>(t[i]); };
  if (t.empty()) return "empty";
  if (t[0] == '{' || t[0] == '[') return "uncompressed";
  if (t.size() >= 2 && u(0) == 0x1F && u(1) == 0x8B) return "gzip";
  if (t.size() >= 4 && u(0) == 0x28 && u(1) == 0xB5 && u(2) == 0x2F && u(3) == 0xFD) return "zstd";
  if (u(0) == kBrotliMarker) return "brotli";
  return "unknown";
}

Result<std::string> decompressRbacMatrixGzip(std::string_view in) {
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return Fail("gzip new reader: init failed");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buf[65536];
  int rc;
  // Each round appends what fits in buf until the stream ends. Input that is cut short runs dry,
  // and the next inflate call makes no progress and returns Z_BUF_ERROR, so the loop ends with
  // "unexpected EOF".
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      std::string msg = zs.msg ? zs.msg : (rc == Z_BUF_ERROR ? "unexpected EOF" : "invalid data");
      // The fixed part of a gzip header is 10 bytes, so a data error before that point and with no
      // output is reported as a bad header, anything later as bad data.
      bool header = zs.total_out == 0 && rc == Z_DATA_ERROR && zs.total_in < 10;
      inflateEnd(&zs);
      if (header) return Fail("gzip new reader: gzip: invalid header");
      return Fail("gzip: {}", msg);
    }
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc != Z_STREAM_END);
  inflateEnd(&zs);
  return out;
}

Result<std::string> decompressRbacMatrixZstd(std::string_view in) {
  ZSTD_DStream* ds = ZSTD_createDStream();
  if (!ds) return Fail("zstd new reader: out of memory");
  ZSTD_inBuffer ib{in.data(), in.size(), 0};
  std::string out;
  char buf[65536];
  // Starting at 1 makes the loop run for empty input too, which then ends as "unexpected EOF"
  // instead of passing for an empty text. A 0 from the decoder means that a frame is complete;
  // remaining input is read as a further frame.
  size_t rc = 1;
  while (ib.pos < ib.size || rc != 0) {
    ZSTD_outBuffer ob{buf, sizeof buf, 0};
    rc = ZSTD_decompressStream(ds, &ob, &ib);
    if (ZSTD_isError(rc)) {
      ZSTD_freeDStream(ds);
      return Fail("zstd read: {}", ZSTD_getErrorName(rc));
    }
    out.append(buf, ob.pos);
    // Input used up is not enough to call the stream cut short, as the decoder may still hold
    // output that did not fit in buf. Only a round that also yields nothing proves it.
    if (ib.pos == ib.size && ob.pos == 0 && rc != 0) {
      ZSTD_freeDStream(ds);
      return Fail("zstd read: unexpected EOF");
    }
  }
  ZSTD_freeDStream(ds);
  return out;
}

// Takes the stream without its marker byte; both callers pass substr(1).
Result<std::string> decompressRbacMatrixBrotli(std::string_view in) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  size_t availIn = in.size();
  const uint8_t* nextIn = reinterpret_cast<const uint8_t*>(in.data());
  std::string out;
  uint8_t buf[65536];
  BrotliDecoderResult rc;
  do {
    size_t availOut = sizeof buf;
    uint8_t* nextOut = buf;
    rc = BrotliDecoderDecompressStream(st, &availIn, &nextIn, &availOut, &nextOut, nullptr);
    out.append(reinterpret_cast<char*>(buf), sizeof buf - availOut);
    // Needing more output room is no error and simply leads to another round with an empty buf.
    // The error text is fetched before the state it comes from is destroyed.
    if (rc == BROTLI_DECODER_RESULT_ERROR || (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && availIn == 0)) {
      std::string msg = rc == BROTLI_DECODER_RESULT_ERROR
                            ? BrotliDecoderErrorString(BrotliDecoderGetErrorCode(st))
                            : "unexpected EOF";
      BrotliDecoderDestroyInstance(st);
      return Fail("brotli read: {}", msg);
    }
  } while (rc != BROTLI_DECODER_RESULT_SUCCESS);
  BrotliDecoderDestroyInstance(st);
  return out;
}

Result<Decompressed> decompressRbacMatrix(std::string_view in) {
  auto start = Clock::now();
  std::string_view t = trimLeading(in);
  Decompressed d;
  d.encoding = rbacMatrixPayloadEncodingTrimmed(t);
  // Uncompressed, empty and unknown payloads are returned as they came, leading white space
  // included; the caller can tell them apart by encoding. The decompressors get the trimmed view,
  // since their formats must start at the first byte.
  Result<std::string> plain = std::string(in);
  if (d.encoding == "gzip") plain = decompressRbacMatrixGzip(t);
  else if (d.encoding == "zstd") plain = decompressRbacMatrixZstd(t);
  else if (d.encoding == "brotli" && t.size() >= 2) plain = decompressRbacMatrixBrotli(t.substr(1));
  d.elapsedMs = since(start);
  if (!plain) return Fail(plain.error());
  d.plain = std::move(*plain);
  return d;
}

// Sets either matrix or err, and fills encoding and elapsedMs on every path, so a caller needs to
// test only err before using matrix.
DecodedMatrix decodeReverseRBACMatrixFromDecryptedPayload(std::string_view payload) {
  auto start = Clock::now();
  DecodedMatrix out;
  std::string_view t = trimLeading(payload);
  out.encoding = rbacMatrixPayloadEncodingTrimmed(t);
  if (out.encoding == "empty") {
    out.err = Errorf("empty RBAC payload");
    out.elapsedMs = since(start);
    return out;
  }
  // Plain JSON is parsed from the trimmed text. An unknown payload, or a marker byte with nothing
  // behind it, is handed to the JSON parser as it came, and the parser's verdict decides.
  Result<std::string> plain = std::string(t);
  if (out.encoding == "gzip") plain = decompressRbacMatrixGzip(t);
  else if (out.encoding == "zstd") plain = decompressRbacMatrixZstd(t);
  else if (out.encoding == "brotli" && t.size() >= 2) plain = decompressRbacMatrixBrotli(t.substr(1));
  else if (out.encoding != "uncompressed") plain = std::string(payload);
  if (plain) {
    auto m = std::make_shared<types::ReverseRBACMatrixOutput>();
    if (auto r = json::Unmarshal(*plain, *m); r) {
      out.matrix = std::move(m);
    } else {
      out.err = r.error();
    }
  } else {
    out.err = plain.error();
  }
  out.elapsedMs = since(start);
  return out;
}

}  // namespace morvelin::cache
