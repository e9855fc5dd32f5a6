// The record database beside SQLite on the same work: put, get, rewrite with
// another length and delete of N records of 16 to 1,024 bytes (N = 100,000
// unless given as the first argument). SQLite keeps a key-value table in WAL
// mode with synchronous FULL and one transaction per write, so both sides
// promise the same durability (the database syncs its data file after every
// main-store write).
//
// Each phase runs in 20 slices of N/20 operations, the two sides taking
// turns slice by slice (which side goes first alternates), so a slow moment
// of a shared disk falls on both. Prints, per phase, the median microseconds
// per operation of each side over the slices and the median of the slices'
// ratios, with the lowest and highest ratio beside it.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../common/ratio_timer.h"
#include "qel/database.h"
#include "qel/mem.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kSlices = 20;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Phase {
  const char* name;
  std::vector<double> db, sqlite, ratio;
};

// Runs op(i) for every i of [begin, end) and gives microseconds per op.
double Timed(const std::function<void(uint32_t)>& op, const std::vector<uint32_t>& sequence, size_t begin,
             size_t end) {
  auto start = Clock::now();
  for (size_t k = begin; k < end; ++k) op(sequence[k]);
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / static_cast<double>(end - begin);
}

Phase Interleaved(const char* name, const std::vector<uint32_t>& sequence, const std::function<void(uint32_t)>& db,
                  const std::function<void(uint32_t)>& sqlite) {
  Phase p{name, {}, {}, {}};
  size_t n = sequence.size();
  for (uint32_t s = 0; s < kSlices; ++s) {
    size_t begin = n * s / kSlices, end = n * (s + 1) / kSlices;
    if (begin == end) continue;
    double a, b;
    if (s % 2 == 0) {
      a = Timed(db, sequence, begin, end);
      b = Timed(sqlite, sequence, begin, end);
    } else {
      b = Timed(sqlite, sequence, begin, end);
      a = Timed(db, sequence, begin, end);
    }
    p.db.push_back(a);
    p.sqlite.push_back(b);
    p.ratio.push_back(a / b);
  }
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t count = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 100000;
  ratiobench::ScratchFolder scratch("qeldbbench");
  if (!scratch.ok()) return 1;
  const std::string dir = scratch.path();
  std::filesystem::create_directories(dir + "/WINDOWS");
  setenv("QEL_WINDIR", (dir + "/WINDOWS").c_str(), 1);
  std::string win = "C:" + dir;
  if (DatabaseCreateMainStore(win.c_str()) != 1 || DatabaseInit(win.c_str()) != 1) return 1;

  sqlite3* db = nullptr;
  if (sqlite3_open((dir + "/kv.sqlite").c_str(), &db) != SQLITE_OK) return 1;
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                   "CREATE TABLE kv(k INTEGER PRIMARY KEY, v BLOB);", nullptr, nullptr, nullptr);
  sqlite3_stmt *put, *get, *del;
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kv(k, v) VALUES(?, ?)", -1, &put, nullptr);
  sqlite3_prepare_v2(db, "SELECT v FROM kv WHERE k = ?", -1, &get, nullptr);
  sqlite3_prepare_v2(db, "DELETE FROM kv WHERE k = ?", -1, &del, nullptr);

  std::mt19937 rng(1);
  std::vector<uint32_t> keys(count), lengths(count), inOrder(count), shuffled(count);
  for (uint32_t i = 0; i < count; ++i) {
    keys[i] = 0x14000000u + i * 7u;
    lengths[i] = 16 + rng() % 1009;
    inOrder[i] = shuffled[i] = i;
  }
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  std::vector<uint8_t> value(1100, 0xA5);
  size_t checksum = 0;

  auto sqlPut = [&](uint32_t k, uint32_t length) {
    sqlite3_bind_int64(put, 1, k);
    sqlite3_bind_blob(put, 2, value.data(), static_cast<int>(length), SQLITE_STATIC);
    sqlite3_step(put);
    sqlite3_reset(put);
  };
  auto rewritten = [&](uint32_t i) { return lengths[i] % 1000 + 17; };

  std::vector<Phase> phases;
  phases.push_back(Interleaved(
      "put", inOrder, [&](uint32_t i) { DB_Put(keys[i], value.data(), lengths[i]); },
      [&](uint32_t i) { sqlPut(keys[i], lengths[i]); }));
  phases.push_back(Interleaved(
      "get", shuffled,
      [&](uint32_t i) {
        uint32_t length = 0;
        void* data = DB_GetSized(keys[i], nullptr, 0, &length);
        checksum += length;
        Mem_Free2(data);
      },
      [&](uint32_t i) {
        sqlite3_bind_int64(get, 1, keys[i]);
        if (sqlite3_step(get) == SQLITE_ROW) checksum += static_cast<size_t>(sqlite3_column_bytes(get, 0));
        sqlite3_reset(get);
      }));
  phases.push_back(Interleaved(
      "rewrite", shuffled, [&](uint32_t i) { DB_Put(keys[i], value.data(), rewritten(i)); },
      [&](uint32_t i) { sqlPut(keys[i], rewritten(i)); }));
  phases.push_back(Interleaved(
      "delete", shuffled, [&](uint32_t i) { DB_Delete(keys[i]); },
      [&](uint32_t i) {
        sqlite3_bind_int64(del, 1, keys[i]);
        sqlite3_step(del);
        sqlite3_reset(del);
      }));

  std::printf("%u records of 16 to 1,024 bytes (checksum %zu), %u interleaved slices a phase, medians\n", count,
              checksum, kSlices);
  std::printf("%-8s %12s %12s %8s %16s\n", "op", "database us", "sqlite us", "ratio", "ratio range");
  for (const Phase& p : phases) {
    auto [low, high] = std::minmax_element(p.ratio.begin(), p.ratio.end());
    std::printf("%-8s %12.2f %12.2f %8.2f %7.2f to %5.2f\n", p.name, Median(p.db), Median(p.sqlite),
                Median(p.ratio), *low, *high);
  }
  sqlite3_finalize(put);
  sqlite3_finalize(get);
  sqlite3_finalize(del);
  sqlite3_close(db);
  DatabaseTerminate();
  return 0;
}
