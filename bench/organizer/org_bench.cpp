// The organizer's paged store beside SQLite on the same work, in one run:
//
// - N items (N = 100,000 unless given), each a 126-byte record and 0 to
//   4 KB of data, written, read in random order, rewritten (the data with
//   another length, the record in place) and freed. The store writes each
//   item as two store items; SQLite keeps a table (id, parent, record,
//   data) in WAL mode with synchronous NORMAL and one transaction per
//   write. Neither syncs per write; both survive a killed process.
// - A tree of 20,000 items in folders loaded whole from a store file,
//   beside reading the same rows folder by folder through an index on the
//   parent.
// - A store with 30 % free space compacted, beside VACUUM of the same rows
//   with the same share deleted.
//
// The whole run is repeated in turns (3 unless given), each on new files,
// the two sides taking turns going first in every phase. Prints per phase
// the median microseconds per operation (milliseconds for the whole-file
// phases) of each side with their range, and the median of the per-turn
// ratios store / SQLite (lower is better) with their range. Scratch files go
// in a folder made with mkdtemp under TMPDIR.
//
//   org_bench [items] [turns]
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "compaction.h"
#include "items.h"
#include "plat/clock.h"
#include "qel/mem.h"
#include "vm_store.h"

namespace {

using Clock = std::chrono::steady_clock;

// Average time per operation: the whole phase is timed once and divided by count, so half a second
// over 100,000 items comes out as 5 us per item.
double Micros(Clock::time_point start, uint32_t count) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count;
}

// One row of the report. Each turn appends exactly one time to store and one to sqlite, so index i
// in both vectors belongs to the same turn, and main relies on that to form the ratios. The target
// is only text for the last column; nothing is compared with it.
struct Phase {
  const char* name;
  const char* unit;
  const char* target;
  std::vector<double> store, sqlite;
};

// Runs the two sides of a phase in the turn's order; their times.
template <typename S, typename Q>
void Race(bool storeFirst, Phase& phase, S store, Q sqlite) {
  // Each callable times itself and returns its figure, so the order changes who runs first but not
  // which vector a time lands in.
  if (storeFirst) {
    phase.store.push_back(store());
    phase.sqlite.push_back(sqlite());
  } else {
    phase.sqlite.push_back(sqlite());
    phase.store.push_back(store());
  }
}

double MillisSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct Spread {
  double median, low, high;
};
// Works on its own copy, so sorting does not disturb the turn order kept in Phase. It needs at
// least one value, since it reads the first and last; main guarantees that by running at least one
// turn. An even count averages the middle two: 1, 2, 3, 10 gives a median of 2.5.
Spread SpreadOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

// Ends the process on an error, so callers go on without checking. The message is allocated by
// SQLite and has to go back through sqlite3_free.
void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
    sqlite3_free(error);
    std::exit(1);
  }
}

// The caller owns the statement and must finalize it before closing the database.
sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) std::exit(1);
  return s;
}

sqlite3* OpenSqlite(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::exit(1);
  // The plain CREATE statements fail if the table exists, so every path given here must be a new
  // file. The id is the table's own key, so lookups by id need no second index. The index on
  // parent serves the tree phase, but the write and free phases pay for keeping it up to date too;
  // the rewrite leaves parent alone.
  Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
           "CREATE TABLE items(id INTEGER PRIMARY KEY, parent INTEGER, rec BLOB, data BLOB);"
           "CREATE INDEX by_parent ON items(parent);");
  return db;
}

// One turn on new files in dir: every phase of both sides.
void RunTurn(const std::string& dir, uint32_t count, bool storeFirst, std::vector<Phase>& phases, size_t& checksum) {
  // The fixed seed gives every turn the same lengths and the same shuffled order, so turns differ
  // in timing and not in work.
  std::mt19937 rng(1);
  std::vector<uint32_t> lengths(count), newLengths(count), order(count);
  for (uint32_t i = 0; i < count; ++i) {
    // Modulo 4097 gives 0 to 4096 inclusive, so some items may have no data at all. The 4200-byte
    // value and buffer below hold the longest one.
    lengths[i] = rng() % 4097;
    newLengths[i] = rng() % 4097;
    order[i] = i;
  }
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<uint8_t> value(4200, 0xA5), record(126, 0x5A), buffer(4200);

  // ---- Items -------------------------------------------------------------------
  const std::string storePath = "C:" + dir + "/items.org";
  VMCreateFile(storePath.c_str());
  VmStore* store = VMOpenFile(storePath.c_str());
  std::vector<uint32_t> recs(count), datas(count);
  sqlite3* db = OpenSqlite(dir + "/items.sqlite");
  sqlite3_stmt* put = Prepare(db, "INSERT INTO items(id, parent, rec, data) VALUES(?, ?, ?, ?)");
  sqlite3_stmt* get = Prepare(db, "SELECT rec, data FROM items WHERE id = ?");
  sqlite3_stmt* update = Prepare(db, "UPDATE items SET rec = ?, data = ? WHERE id = ?");
  sqlite3_stmt* del = Prepare(db, "DELETE FROM items WHERE id = ?");

  // This phase has to come first: it fills recs and datas, the store numbers that the read,
  // rewrite and free phases look up, and creates the rows they address.
  Race(
      storeFirst, phases[0],
      [&] {
        auto t = Clock::now();
        for (uint32_t i = 0; i < count; ++i) {
          recs[i] = VMAlloc(store);
          datas[i] = VMAlloc(store);
          VMWrite(store, datas[i], value.data(), lengths[i]);
          VMWrite(store, recs[i], record.data(), 126);
        }
        return Micros(t, count);
      },
      [&] {
        auto t = Clock::now();
        for (uint32_t i = 0; i < count; ++i) {
          // Row ids start at 1 while the arrays start at 0, so item i is row i + 1 here and in the
          // three phases that follow.
          sqlite3_bind_int64(put, 1, i + 1);
          sqlite3_bind_int64(put, 2, i % 100);
          // SQLITE_STATIC lets SQLite use the buffer without copying it, which holds because
          // record and value stay unchanged until the end of the turn.
          sqlite3_bind_blob(put, 3, record.data(), 126, SQLITE_STATIC);
          sqlite3_bind_blob(put, 4, value.data(), static_cast<int>(lengths[i]), SQLITE_STATIC);
          sqlite3_step(put);
          // A statement must be reset before it can be bound again for the next item. With no
          // BEGIN around the loop, each step is a transaction of its own.
          sqlite3_reset(put);
        }
        return Micros(t, count);
      });

  Race(
      storeFirst, phases[1],
      [&] {
        auto t = Clock::now();
        for (uint32_t i : order) {
          uint32_t length = 0;
          VMReadSized(store, recs[i], buffer.data(), static_cast<uint32_t>(buffer.size()), &length);
          // The lengths and a data byte go into the checksum so that the results of the reads are
          // used.
          checksum += length;
          VMReadSized(store, datas[i], buffer.data(), static_cast<uint32_t>(buffer.size()), &length);
          checksum += length + buffer[0];
        }
        return Micros(t, count);
      },
      [&] {
        auto t = Clock::now();
        for (uint32_t i : order) {
          sqlite3_bind_int64(get, 1, i + 1);
          if (sqlite3_step(get) == SQLITE_ROW) {
            checksum += static_cast<size_t>(sqlite3_column_bytes(get, 0));
            const uint8_t* d = static_cast<const uint8_t*>(sqlite3_column_blob(get, 1));
            int n = sqlite3_column_bytes(get, 1);
            // The blob belongs to SQLite and is valid only until the reset, and the store's side
            // also delivers into buffer, so it is copied out. An empty blob comes back as a null
            // pointer, hence the test on n.
            if (n > 0) std::copy(d, d + n, buffer.begin());
            checksum += static_cast<size_t>(n) + buffer[0];
          }
          sqlite3_reset(get);
        }
        return Micros(t, count);
      });

  Race(
      storeFirst, phases[2],
      [&] {
        auto t = Clock::now();
        for (uint32_t i : order) {
          // Only the data changes length; the record is written again at the same 126 bytes.
          // SQLite does both in one UPDATE.
          VMWrite(store, datas[i], value.data(), newLengths[i]);
          VMWrite(store, recs[i], record.data(), 126);
        }
        return Micros(t, count);
      },
      [&] {
        auto t = Clock::now();
        for (uint32_t i : order) {
          sqlite3_bind_blob(update, 1, record.data(), 126, SQLITE_STATIC);
          sqlite3_bind_blob(update, 2, value.data(), static_cast<int>(newLengths[i]), SQLITE_STATIC);
          sqlite3_bind_int64(update, 3, i + 1);
          sqlite3_step(update);
          sqlite3_reset(update);
        }
        return Micros(t, count);
      });

  Race(
      storeFirst, phases[3],
      [&] {
        auto t = Clock::now();
        for (uint32_t i : order) {
          VMFree(store, datas[i]);
          VMFree(store, recs[i]);
        }
        return Micros(t, count);
      },
      [&] {
        auto t = Clock::now();
        for (uint32_t i : order) {
          sqlite3_bind_int64(del, 1, i + 1);
          sqlite3_step(del);
          sqlite3_reset(del);
        }
        return Micros(t, count);
      });
  VMCloseFile(store);
  // All statements are finalized first, because sqlite3_close refuses to close a database that
  // still has some.
  sqlite3_finalize(put);
  sqlite3_finalize(get);
  sqlite3_finalize(update);
  sqlite3_finalize(del);
  sqlite3_close(db);

  // ---- A tree of 20,000 items ------------------------------------------------------
  const uint32_t treeItems = 20000, folders = 200;
  const std::string treePath = "C:" + dir + "/tree.org";
  VMCreateFile(treePath.c_str());
  store = VMOpenFile(treePath.c_str());
  // The root is tied to the store by hand: it gets a number and is named the master item. The
  // timed load below passes only the store and no item number.
  org::Item* root = org::NewItem("Orvell", ORG_KIND_FOLDER, ORG_FLAG_FOLDER);
  root->store = store;
  root->number = VMAlloc(store);
  VMSetMasterItem(store, root->number);
  std::vector<org::Item*> folderItems;
  for (uint32_t f = 0; f < folders; ++f) {
    org::Item* folder = org::NewItem(("folder " + std::to_string(f)).c_str(), ORG_KIND_FOLDER, ORG_FLAG_FOLDER);
    org::AppendChild(root, folder);
    folderItems.push_back(folder);
  }
  // Numbers 200 to 19999 are spread evenly, 99 items to each of the 200 folders; item 205, for
  // example, goes into folder 5. Folders and items together make 20,000, with the root on top of
  // that.
  for (uint32_t i = folders; i < treeItems; ++i) {
    org::AppendChild(folderItems[i % folders], org::NewItem(("item " + std::to_string(i)).c_str(), 5, 0));
  }
  org::SaveTree(root, false);
  org::ForgetStore(store, root);
  org::FreeTree(root);
  VMCloseFile(store);
  db = OpenSqlite(dir + "/tree.sqlite");
  put = Prepare(db, "INSERT INTO items(id, parent, rec, data) VALUES(?, ?, ?, NULL)");
  // Building the tree is not timed, so one transaction covers all the rows instead of one commit
  // each.
  Exec(db, "BEGIN");
  for (uint32_t i = 1; i <= treeItems; ++i) {
    sqlite3_bind_int64(put, 1, i);
    // Rows 1 to 200 are the folders, under parent 0, which has no row of its own. The others get a
    // parent from 1 to 200: row 201 goes under 2, row 400 under 1.
    sqlite3_bind_int64(put, 2, i <= folders ? 0 : 1 + i % folders);
    sqlite3_bind_blob(put, 3, record.data(), 126, SQLITE_STATIC);
    sqlite3_step(put);
    sqlite3_reset(put);
  }
  Exec(db, "COMMIT");
  sqlite3_finalize(put);
  sqlite3_close(db);

  Race(
      storeFirst, phases[4],
      [&] {
        auto t = Clock::now();
        VmStore* s = VMOpenFile(treePath.c_str());
        org::Item* r = org::LoadRoot(s, nullptr, true);
        // The time is taken here so that counting and freeing the tree stay out of it.
        const double ms = MillisSince(t);
        checksum += org::CountChildren(r);
        org::ForgetStore(s, r);
        org::FreeTree(r);
        VMCloseFile(s);
        return ms;
      },
      [&] {
        auto t = Clock::now();
        sqlite3* tree = nullptr;
        sqlite3_open((dir + "/tree.sqlite").c_str(), &tree);
        sqlite3_stmt* children = Prepare(tree, "SELECT id, rec FROM items WHERE parent = ?");
        // A stack of parents still to be listed, starting from the top level, 0.
        std::vector<int64_t> todo{0};
        while (!todo.empty()) {
          int64_t parent = todo.back();
          todo.pop_back();
          sqlite3_bind_int64(children, 1, parent);
          while (sqlite3_step(children) == SQLITE_ROW) {
            int64_t id = sqlite3_column_int64(children, 0);
            checksum += static_cast<size_t>(sqlite3_column_bytes(children, 1));
            // Only folder rows are pushed, so the walk runs 201 queries, one for the top level and
            // one per folder, and none for the plain items.
            if (id <= folders) todo.push_back(id);
          }
          sqlite3_reset(children);
        }
        sqlite3_finalize(children);
        sqlite3_close(tree);
        return MillisSince(t);
      });

  // ---- Compaction of a store 30 % free ----------------------------------------------
  const uint32_t compactItems = count / 2;
  const std::string compactPath = "C:" + dir + "/janesmit.h1";
  VMCreateFile(compactPath.c_str());
  store = VMOpenFile(compactPath.c_str());
  db = OpenSqlite(dir + "/compact.sqlite");
  put = Prepare(db, "INSERT INTO items(id, parent, rec, data) VALUES(?, 0, NULL, ?)");
  del = Prepare(db, "DELETE FROM items WHERE id = ?");
  Exec(db, "BEGIN");
  for (uint32_t i = 1; i <= compactItems; ++i) {
    // Here the caller picks the store numbers instead of asking VMAlloc, so the same i names the
    // item on both sides when the deletions follow.
    VMWrite(store, i, value.data(), lengths[i % count]);
    sqlite3_bind_int64(put, 1, i);
    sqlite3_bind_blob(put, 2, value.data(), static_cast<int>(lengths[i % count]), SQLITE_STATIC);
    sqlite3_step(put);
    sqlite3_reset(put);
  }
  // Every item whose number leaves 0, 1 or 2 modulo 10 goes: about 30 %.
  for (uint32_t i = 1; i <= compactItems; ++i) {
    // With the default 100,000 items, 50,000 are written here and 15,000 of them are freed.
    if (i % 10 > 2) continue;
    VMFree(store, i);
    sqlite3_bind_int64(del, 1, i);
    sqlite3_step(del);
    sqlite3_reset(del);
  }
  // VACUUM cannot run inside an open transaction, so the commit has to come before the race. The
  // database stays open for it, while the store is closed because CompactFile is given a path.
  Exec(db, "COMMIT");
  sqlite3_finalize(put);
  sqlite3_finalize(del);
  VMCloseFile(store);
  Race(
      storeFirst, phases[5],
      [&] {
        auto t = Clock::now();
        org::CompactFile(compactPath, "Jane Smith1");
        return MillisSince(t);
      },
      [&] {
        auto t = Clock::now();
        Exec(db, "VACUUM");
        return MillisSince(t);
      });
  sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t count = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 100000;
  // Zero, a negative number or text that is no number becomes one turn, which SpreadOf needs.
  const int turns = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const char* tmp = getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the six X characters in place,
  // so pattern holds the real folder name afterwards.
  std::string pattern = std::string(tmp != nullptr && tmp[0] != 0 ? tmp : "/tmp") + "/qelorgbenchXXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::string dir = pattern;
  std::filesystem::create_directories(dir + "/WINDOWS");
  setenv("QEL_WINDIR", (dir + "/WINDOWS").c_str(), 1);
  // The measurements use std::chrono::steady_clock, so setting this clock by hand does not affect
  // them.
  QelClockSetManual(1000, 0);  // compaction's closing wait takes no time
  VMInit();

  // RunTurn addresses these by position, 0 to 5, so the order here must match the order of its
  // races.
  std::vector<Phase> phases = {
      {"write", "us/item", "within 2x", {}, {}},  {"read", "us/item", "at least as fast", {}, {}},
      {"rewrite", "us/item", "within 2x", {}, {}}, {"free", "us/item", "within 2x", {}, {}},
      {"tree load", "ms", "within 2x", {}, {}},    {"compact", "ms", "within 2x", {}, {}},
  };
  size_t checksum = 0;
  for (int turn = 0; turn < turns; ++turn) {
    // Each turn gets an empty folder, which the CREATE statements need, and it is removed
    // afterwards so that only one turn's files take up disk space at a time.
    const std::string turnDir = dir + "/turn" + std::to_string(turn);
    std::filesystem::create_directories(turnDir);
    // With three turns the store goes first in turns 0 and 2 and SQLite in turn 1.
    RunTurn(turnDir, count, turn % 2 == 0, phases, checksum);
    std::filesystem::remove_all(turnDir);
  }

  std::printf("%u items (126-byte records, 0-4 KB data); a tree of 20000 items; %u items compacted; %d turns\n", count,
              count / 2, turns);
  std::printf("(ratio = store / SQLite, lower is better; medians with their range over the turns)\n");
  std::printf("%-10s %-8s %-26s %-26s %-20s %s\n", "phase", "unit", "store median (range)", "sqlite median (range)",
              "ratio median (range)", "target");
  for (const Phase& p : phases) {
    std::vector<double> ratios;
    // The ratio is taken within each turn and the median afterwards, which is not the ratio of the
    // medians. Store times 2, 3, 10 against 1, 3, 4 give ratios 2, 1, 2.5 and so a median of 2,
    // while the medians are 3 and 3.
    for (size_t i = 0; i < p.store.size(); ++i) ratios.push_back(p.store[i] / p.sqlite[i]);
    const Spread st = SpreadOf(p.store), sq = SpreadOf(p.sqlite), r = SpreadOf(ratios);
    char ss[64], qs[64], rs[64];
    std::snprintf(ss, sizeof ss, "%.2f (%.2f-%.2f)", st.median, st.low, st.high);
    std::snprintf(qs, sizeof qs, "%.2f (%.2f-%.2f)", sq.median, sq.low, sq.high);
    std::snprintf(rs, sizeof rs, "%.2f (%.2f-%.2f)", r.median, r.low, r.high);
    std::printf("%-10s %-8s %-26s %-26s %-20s %s\n", p.name, p.unit, ss, qs, rs, p.target);
  }
  // Printing the sum makes it visible output, so the compiler cannot drop the work that feeds it.
  std::printf("(checksum %zu)\n", checksum);
  // With an error code, a failed cleanup does not throw after the results are printed.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
