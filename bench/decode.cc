// Decoding cost of large form values: an 8 MiB value made of "%XX" escapes,
// taken out of the form with GetField (which decodes it).
#include <benchmark/benchmark.h>

#include <string>

#include "gateway/form_decoding.h"
#include "gateway/request_state.h"

namespace {

std::string EscapedValue(size_t decoded_bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string value;
  value.reserve(decoded_bytes * 3);
  for (size_t i = 0; i < decoded_bytes; ++i) {
    unsigned char byte = static_cast<unsigned char>(i * 7 + 1);
    value += '%';
    value += kHex[byte >> 4];
    value += kHex[byte & 15];
  }
  return value;
}

void BM_GetFieldOfEscapes(benchmark::State& state) {
  // 8 MiB of encoded text, as the target names it.
  std::string form = "a=" + EscapedValue(static_cast<size_t>(state.range(0)) / 3);
  for (auto _ : state) {
    mivot::State.FormData = form;
    benchmark::DoNotOptimize(mivot::GetField("a"));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(form.size()));
}
BENCHMARK(BM_GetFieldOfEscapes)->Arg(8 << 20)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
