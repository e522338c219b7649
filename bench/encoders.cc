// Throughput of the mail encoders on 1 MiB of input, from memory and from a
// file (the attachment case). Run: build/bench/bench_encoders
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <unistd.h>

#include "mail/Mime.h"
#include "mail/UUCode.h"

namespace {

// Every benchmark encodes exactly this many input bytes, which SetBytesProcessed reports per
// iteration.
constexpr size_t kSize = 1 << 20;

std::string Binary() {
  std::string data(kSize, '\0');
  // 37 is odd, so each run of 256 consecutive bytes holds every byte value once; i = 0 gives 11
  // and i = 1 gives 48.
  for (size_t i = 0; i < kSize; ++i) data[i] = static_cast<char>((i * 37 + 11) % 256);
  return data;
}

// Text lines of 72 characters, with a few bytes that need escapes.
std::string Text() {
  std::string data;
  while (data.size() < kSize) data += "The quick brown fox = jumps over the lazy dog\t\xe9t\xe9 and more words\r\n";
  // The last copy of the line is cut short so that the input is exactly kSize bytes.
  data.resize(kSize);
  return data;
}

template <class Encoder>
void EncodeMemory(benchmark::State& state, const std::string& data) {
  // Stream, list and encoder are rebuilt on each iteration so every pass starts at the first byte
  // with empty output; building them is timed too.
  for (auto _ : state) {
    mivot::TMemoryStream in(data);
    mivot::TStringList out;
    Encoder encoder(in, out);
    encoder.Encode();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_Base64Memory(benchmark::State& state) { EncodeMemory<mivot::TBase64>(state, Binary()); }
void BM_UUCodeMemory(benchmark::State& state) { EncodeMemory<mivot::TUUCode>(state, Binary()); }
void BM_QuotedPrintableMemory(benchmark::State& state) {
  EncodeMemory<mivot::TQuotedPrintable>(state, Text());
}

template <class Encoder>
void EncodeFile(benchmark::State& state, const std::string& data) {
  // The process id keeps concurrent runs from sharing one scratch file, which is written once,
  // outside the timed loop.
  std::string path = "/tmp/mivot_bench_encoders_" + std::to_string(::getpid());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(data.data(), 1, data.size(), file);
  std::fclose(file);
  for (auto _ : state) {
    // Each iteration reopens the file, so the time includes reading it from the start.
    mivot::TFileStream in(path);
    mivot::TStringList out;
    Encoder encoder(in, out);
    encoder.Encode();
    benchmark::DoNotOptimize(out.data());
  }
  std::remove(path.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_Base64File(benchmark::State& state) { EncodeFile<mivot::TBase64>(state, Binary()); }
void BM_QuotedPrintableFile(benchmark::State& state) {
  EncodeFile<mivot::TQuotedPrintable>(state, Text());
}

}  // namespace

// Times are shown in milliseconds per iteration, next to the byte rate that SetBytesProcessed
// yields.
BENCHMARK(BM_Base64Memory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UUCodeMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuotedPrintableMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64File)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuotedPrintableFile)->Unit(benchmark::kMillisecond);
