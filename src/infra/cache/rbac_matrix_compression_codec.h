// The serialisation of the reverse RBAC matrix before it is encrypted into
// Redis: its JSON form compressed with the codec named by
// RBAC_MATRIX_COMPRESSION (gzip by default). Readers recognise the encoding
// from the payload's first bytes, whatever the writer used.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "infra/types/reverse_rbac.h"

namespace morvelin::cache {

using rbacMatrixCodec = std::string;  // "gzip", "zstd", "brotli", "none"

rbacMatrixCodec rbacMatrixCompressionCodec();

Result<std::string> marshalRbacMatrixForRedis(const types::ReverseRBACMatrixOutput& m);

struct CompressResult {
  std::string payload;
  rbacMatrixCodec codec;
  double elapsedMs = 0;
};
Result<CompressResult> compressRbacMatrix(std::string_view json);
Result<std::string> compressRbacMatrixGzip(std::string_view in);
Result<std::string> compressRbacMatrixZstd(std::string_view in);
Result<std::string> compressRbacMatrixBrotli(std::string_view in);

struct DecodedMatrix {
  std::shared_ptr<types::ReverseRBACMatrixOutput> matrix;  // null on error
  std::string encoding;
  std::optional<Error> err;
  double elapsedMs = 0;
};
DecodedMatrix decodeReverseRBACMatrixFromDecryptedPayload(std::string_view payload);

struct Decompressed {
  std::string plain;
  std::string encoding;
  double elapsedMs = 0;
};
// The error carries no encoding name; decompressRbacMatrixEncoding gives it.
Result<Decompressed> decompressRbacMatrix(std::string_view in);
Result<std::string> decompressRbacMatrixGzip(std::string_view in);
Result<std::string> decompressRbacMatrixZstd(std::string_view in);
Result<std::string> decompressRbacMatrixBrotli(std::string_view in);

// "empty", "uncompressed", "gzip", "zstd", "brotli" or "unknown".
std::string rbacMatrixPayloadEncodingTrimmed(std::string_view trimmed);

}  // namespace morvelin::cache
