/*
 * Holds the table that names each tvr command with its one-line summary, its full help text and
 * the function that runs it, plus the two helpers commands use to report failure. Commands()
 * builds the table once, on its first call, and returns the same vector every time. Fail and
 * OpenOrFail print a single "tvr: " line on standard error and give the exit status a command
 * returns for unusable input.
 */
#include "commands.h"

#include <cstdio>

#include "replay_session.h"

namespace tavlin {
namespace tvr {

// A function-local static: built on the first call, its initialization guarded by the language
// against concurrent first calls, and alive until exit, so the returned reference never dangles.
const std::vector<Command>& Commands() {
  // Each entry lists name, summary, help text and run function in the order of Command's fields.
  // Each help text is one string of adjacent literals: a usage line, a blank line, the
  // description, then options indented two spaces. The texts state behaviour the code elsewhere
  // keeps: --jobs defaulting to one per processor is ParseArchiveArgs's default, "at most 2 x N
  // files" waiting is RunInOrder's window, and the exit statuses 0, 1 and 2 are kExitOk,
  // kExitFailed and kExitUsage. A change to a command's arguments needs the matching change here.
  static const std::vector<Command> commands = {
      {"info", "header, sections and components of each file",
       "usage: tvr info FILE...\n\n"
       "Shows each file's header (magic, headerSize, the three counts, duration,\n"
       "save time in UTC), each section's raw, packed and sealed sizes with the\n"
       "compression ratio, and the components that opened it. A damaged file shows\n"
       "what can be read (the header is not sealed) and each section's state:\n"
       "opened, failed and why, or not read; the exit status is then 1.\n",
       RunInfo},
      {"dump", "every record, as text or JSON Lines",
       "usage: tvr dump FILE [--list NAME] [--from MS] [--to MS] [--json] [--full]\n\n"
       "Prints every record in file order (StaticInfo, MsgPlus, Msg): list, seq,\n"
       "stamp, type, the payload's length, the stored size (record head and\n"
       "payload; \"size\" in JSON) and the payload in hex.\n"
       "  --list NAME  only the list NAME: StaticInfo, MsgPlus or Msg (any case;\n"
       "               static, msgplus, msg too)\n"
       "  --from MS    only records stamped MS or later (found by seeking)\n"
       "  --to MS      only records stamped MS or earlier\n"
       "  --full       the whole payload instead of its first 16 bytes\n"
       "  --json       one JSON object per record per line, with the whole payload\n",
       RunDump},
      {"verify", "check files the way OpenRepFile opens them",
       "usage: tvr verify FILE...\n\n"
       "Opens each file as the recorder would and prints 'ok' or one line saying\n"
       "why not: bad name, too short, bad magic, which section failed and how,\n"
       "records skipped and why, what the whole-file check found (altered header;\n"
       "altered, missing or swapped section; damaged trailer). 'ok' says whether\n"
       "the file is intact or has no trailer (an older file). Exit status 0 when\n"
       "every file is ok, else 1.\n",
       RunVerify},
      {"timeline", "an SVG picture of messages per second",
       "usage: tvr timeline FILE -o OUT.svg\n\n"
       "Draws messages per second over the game's time: one line per record type\n"
       "of the Msg list and one for MsgPlus, with axes, labels and a legend.\n",
       RunTimeline},
      {"recover", "turn journals left by crashed games into replays",
       "usage: tvr recover [--out DIR] [--list] [JOURNAL_FOLDER]\n\n"
       "Recovers every journal (*.tvj, including those a game's start set aside\n"
       "as *.failed.tvj) in JOURNAL_FOLDER (by default TAVLIN_JOURNAL_DIR, or the\n"
       "per-user journal folder) whose game ended without unloading the recorder:\n"
       "each becomes a replay in DIR (by default JOURNAL_FOLDER/recovered) named\n"
       "<game>-<UTC yyyymmdd-hhmmss of its last good block>-<journal id>.tvr,\n"
       "holding the lists as they stood then, and the journal is removed once the\n"
       "replay is in place (a rerun with another --out makes a second replay only\n"
       "if the first run ended before removing it). Prints, per journal, the\n"
       "records per list, the duration and the blocks dropped as torn or altered.\n"
       "Journals of running games are left alone; one without Msg or MsgPlus\n"
       "records is removed without a replay. Journals whose blocks this key\n"
       "(TAVLIN_REPLAY_KEY) does not open, files that are not journals, and\n"
       "journals that fail (the reason is printed) are kept. Exit status 0 when\n"
       "every journal was recovered, removed or left to its running game, else 1.\n"
       "  --out DIR  write the replays to DIR\n"
       "  --list     only show what it would do\n",
       RunRecover},
      {"doctor", "check a game's install as the recorder will see it",
       "usage: tvr doctor [--save-dir DIR] [FOLDER]\n\n"
       "Checks the install from the point of view of a game executable in FOLDER\n"
       "(by default the current folder): each recorder build found there and its\n"
       "version, where it looks for Ciphra (beside the executable) and Vedrin (one\n"
       "folder above), whether each is there, of the recorder's architecture,\n"
       "loads, has its entry point and seals and opens a small section, and its\n"
       "version; whether TAVLIN_REPLAY_KEY is set (its text is never shown; the\n"
       "built-in key protects nothing); and whether a replay can be written in\n"
       "the folder replays are saved to: SaveReplay(\"name\") writes in the game's\n"
       "working folder, so give that folder as DIR (by default the current folder).\n"
       "One line per check: ok, a warning, or what is wrong and how to fix it. Exit\n"
       "status 0 when every check passes (warnings included), else 1.\n",
       RunDoctor},
      {"scan", "one JSON line per replay file under folders",
       "usage: tvr scan FOLDER... [--verify] [--jobs N]\n\n"
       "Finds every .tvr file under each FOLDER, recursively (a FILE may be given\n"
       "by name too; like any replay its name must end in .tvr), and prints one\n"
       "JSON line per file, sorted by\n"
       "path: path, size (bytes), staticInfo, msgPlus, msg (the header's counts),\n"
       "duration (ms), savedAt (seconds since 1970) and savedAtUtc (ISO 8601),\n"
       "integrity, ok and error (null, or why the file failed). Fields the file\n"
       "does not give are null. By default only each header is read and checked\n"
       "(name, size, magic, header size), which is cheap, and integrity is\n"
       "\"not-checked\"; --verify reads each file whole as OpenRepFile does (every\n"
       "section and its seal, and the integrity trailer when there is one: intact,\n"
       "no-trailer, trailer-damaged, header-altered, section-missing,\n"
       "section-altered, section-swapped, or check-failed: a trailer the file\n"
       "could not be checked against). Links to folders are not followed.\n"
       "Bytes of a file name that are not UTF-8 are written as \\u00XX of the byte.\n"
       "Exit status 0 when every file read whole, 1 when any failed or a folder\n"
       "under FOLDER could not be read (named on standard error), 2 when a FOLDER\n"
       "does not exist or cannot be read.\n"
       "  --verify   read each file whole\n"
       "  --jobs N   files read at once (by default one per processor)\n",
       RunScan},
      {"export", "every record of every replay under folders, as JSON Lines",
       "usage: tvr export FOLDER... [--jobs N]\n\n"
       "Reads every .tvr file under each FOLDER (as tvr scan finds them) whole and\n"
       "prints each record as one JSON line: path, list (StaticInfo, MsgPlus, Msg),\n"
       "index in its list, stamp, type, seq, size (stored: record head and\n"
       "payload), length (of the payload) and payload (hex). Files in path order,\n"
       "lists in file order, records in order. A file that fails gives one line\n"
       "{\"path\":...,\"error\":...}; one that skipped records gives the records it\n"
       "kept, then that line. Exit status as for tvr scan.\n"
       "At most 2 x N files read wait for their turn, each held as its records\n"
       "(about the file's size once uncompressed), never as its JSON text.\n"
       "  --jobs N   files read at once (by default one per processor)\n",
       RunExport},
  };
  // Every call returns this same object, so callers may keep the reference.
  return commands;
}

// Always gives kExitUsage, so a command can write return Fail(...) for any usage or input error.
int Fail(const std::string& message) {
  // The message gets the "tvr: " prefix and a newline; it is printed through c_str, so it ends at
  // its first zero byte.
  std::fprintf(stderr, "tvr: %s\n", message.c_str());
  return kExitUsage;
}

// Prints nothing on success; a caller compares the result with kExitOk and returns it otherwise.
int OpenOrFail(ReplaySession& session, const std::string& path) {
  if (session.Open(path)) return kExitOk;
  // The path prefixes the session's own reason, as in "x.tvr: <reason>".
  return Fail(path + ": " + session.FailureText());
}

}  // namespace tvr
}  // namespace tavlin
