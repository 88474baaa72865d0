#include "update/update.h"

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/file_io.h"

namespace update {
namespace {

// Lets go of the file and of everything held, writing nothing: the one
// way an update ends without a write. This also runs once memory ran
// out, so it asks for none: each member is emptied in place.
void letGo(Update& run) noexcept {
  platform::releaseHeldFile(run.file);
  run.preview.reset();
  run.plan.reset();
  document::Document& doc = run.document;
  doc.putTexts.clear();
  doc.sections.clear();
  doc.text = {};
  std::vector<char>().swap(doc.convertedText);
  doc.current = std::size_t{0};
  doc.puts = 0;
  run.bytes.reset();
  run.size = 0;
}

std::string_view bytesOf(const Update& run) {
  return std::string_view(run.bytes.get(), run.size);
}

// Runs `step`; when memory runs out on its way (or a container is asked to
// grow past what it can ever hold, on 32 bits before memory runs out),
// nothing it did can be trusted: the file is let go untouched and the
// outcome is TooLarge, with the file's size.
template <typename Step>
bool withinMemory(Update& run, Step&& step) {
  try {
    step();
    return true;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  letGo(run);
  run.report.outcome = Outcome::TooLarge;
  return false;
}

// Ends the run as a step of the held file failed: the system layer said
// the end with its code.
void endWith(Report& report, const platform::FileResult& failed) {
  report.outcome = failed.end;
  report.code = failed.code;
}

// Reads the held file whole into the update.
bool readHeldFile(Update& run) {
  std::int64_t fileSize = -1;
  const platform::FileResult read =
      platform::readWholeFile(run.file, run.bytes, run.size, fileSize);
  run.report.size = fileSize;
  if (!read.done) {
    endWith(run.report, read);
  }
  return read.done;
}

// Lists or merges: the part of a run that is the same whatever holds the
// bytes. The outcome of a sound list is left as it was.
void listOrMerge(Update& run) {
  Report& report = run.report;
  report.merge = run.mode == RunMode::ListOnly ? document::readKeywordList(run.document)
                                               : document::mergeKeywords(run.document);
  if (!document::hasList(report.merge)) {
    report.outcome = Outcome::NoList;
  } else if (!document::listIsSound(report.merge)) {
    report.outcome = Outcome::DamagedList;
  } else if (run.mode == RunMode::ListOnly) {
    report.outcome = Outcome::Listed;
  }
}

}  // namespace

bool openFile(Update& run, std::u16string_view path, platform::WaitNotice notice) {
  letGo(run);
  run.report.outcome = Outcome::WouldRewrite;
  run.report.code = 0;
  platform::FileResult opened;
  // The paths kept in the report and in the held file are the open's
  // allocations (the report's none when it names the path already).
  if (!withinMemory(run, [&] {
        run.report.path.assign(path);
        opened = platform::openHeldFile(run.file, path, notice);
      })) {
    return false;
  }
  if (!platform::isOpen(run.file.handle)) {
    letGo(run);
    endWith(run.report, opened);
    return false;
  }
  if (!withinMemory(run, [&] {
        if (readHeldFile(run)) {
          document::readDocument(run.document, bytesOf(run));
        }
      })) {
    return false;
  }
  if (run.report.outcome != Outcome::WouldRewrite) {
    // The file exists but cannot be read whole: hold nothing, so that
    // nothing can later overwrite it.
    letGo(run);
    return false;
  }
  if (run.file.access != platform::FileAccess::ReadWrite) {
    // Why it is not read-write, in the system's code: the file's own
    // refusal, or a hold that outlasted the wait.
    run.report.outcome = Outcome::ReadOnly;
    run.report.code = opened.code;
  }
  return true;
}

bool openBytes(Update& run, platform::ReadBuffer bytes, std::size_t size) {
  letGo(run);
  run.report.path = u"-";
  run.report.size = static_cast<std::int64_t>(size);
  run.report.outcome = Outcome::WouldRewrite;
  run.bytes = std::move(bytes);
  run.size = size;
  return withinMemory(run, [&] { document::readDocument(run.document, bytesOf(run)); });
}

const PlannedWrite* planWrite(Update& run) {
  if (run.document.sections.empty()) {
    return nullptr;
  }
  if (run.plan && run.plan->puts == run.document.puts) {
    return &*run.plan;
  }
  run.plan.reset();
  try {
    PlannedWrite& plan = run.plan.emplace();
    plan.puts = run.document.puts;
    document::renderDocument(run.document, plan.output);
    plan.firstChange = firstDifference(bytesOf(run), plan.output.pieces);
    if (plan.firstChange) {
      plan.blocks = changedBlocks(bytesOf(run), plan.output.pieces, *plan.firstChange);
    }
    return &plan;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
    // On 32 bits the lines written can outgrow what a string can hold.
  }
  // The bytes to write are unknown: a commit must not try.
  run.plan.reset();
  return nullptr;
}

bool wouldRewrite(Update& run) {
  if (run.document.puts == 0) {
    return false;
  }
  const PlannedWrite* plan = planWrite(run);
  return plan != nullptr && plan->firstChange.has_value();
}

bool isReadWrite(const Update& run) {
  return platform::isOpen(run.file.handle) && run.file.access == platform::FileAccess::ReadWrite;
}

Outcome commitFile(Update& run) {
  Outcome outcome = Outcome::Updated;
  if (run.document.puts > 0 && !run.document.sections.empty()) {
    const PlannedWrite* plan = isReadWrite(run) ? planWrite(run) : nullptr;
    if (!isReadWrite(run)) {
      outcome = Outcome::WriteFailed;
    } else if (plan == nullptr) {
      outcome = Outcome::TooLarge;  // the bytes to write did not fit
    } else if (plan->firstChange) {
      // Natively another program may save the file while we hold it
      // (under Wine, a native one): the rewrite checks the path against
      // the file as read once it holds the rewrite lock, and again after
      // the flush. It answers for memory that runs out once it has
      // written; what runs out here is before its first byte (in the
      // wait's notice).
      try {
        outcome = writeChangedFrom(run.file, bytesOf(run), plan->output.pieces, plan->blocks);
      } catch (const std::bad_alloc&) {
        outcome = Outcome::TooLarge;
      } catch (const std::length_error&) {
        outcome = Outcome::TooLarge;
      }
    }
  }
  letGo(run);
  return outcome;
}

namespace {

// Merges (or lists) and plans, and for a preview pairs the lines; a
// preview plans a file that can only be read too, as a dry run shows what
// it would add. Throws std::bad_alloc when the plan or the pairs do not
// fit, so that the step's boundary tells it as TooLarge.
void mergeAndPlan(Update& run) {
  listOrMerge(run);
  const bool readOnly = run.report.outcome == Outcome::ReadOnly;
  if (run.report.outcome != Outcome::WouldRewrite && !(readOnly && run.mode == RunMode::Preview)) {
    return;
  }
  const PlannedWrite* plan = planWrite(run);
  if (plan == nullptr) {
    throw std::bad_alloc();
  }
  if (!readOnly) {
    run.report.outcome = plan->firstChange ? Outcome::WouldRewrite : Outcome::UpToDate;
  }
  if (run.mode == RunMode::Preview) {
    document::findLineChanges(run.document, plan->output, run.preview.emplace());
  }
}

}  // namespace

void prepareUpdate(Update& run, std::u16string_view path, const platform::PathInfo& info,
                   const UpdateOptions& options) {
  Report& report = run.report;
  run.mode = options.mode;
  report.outcome = info.end ? *info.end : info.size > 0 ? Outcome::WouldRewrite : Outcome::Empty;
  report.code = info.code;
  // Memory that runs out from here on names the size the path query found.
  report.size = info.end ? -1 : info.size;
  if (!withinMemory(run, [&] { report.path.assign(path); }) ||
      report.outcome != Outcome::WouldRewrite) {
    return;
  }
  if (!openFile(run, path, options.onWait)) {
    return;
  }
  if (!withinMemory(run, [&] { mergeAndPlan(run); })) {
    return;
  }
  if (run.preview) {
    // It writes nothing: only what its lines view stays.
    platform::releaseHeldFile(run.file);
  } else if (!writesFile(run)) {
    // A list error put nothing; a read-only file would refuse the write;
    // an up-to-date file needs none.
    letGo(run);
  }
}

void prepareBytes(Update& run, platform::ReadBuffer bytes, std::size_t size,
                  const UpdateOptions& options) {
  Report& report = run.report;
  run.mode = options.mode;
  if (size == 0) {
    report.path = u"-";
    report.outcome = Outcome::Empty;
    return;
  }
  if (!openBytes(run, std::move(bytes), size) || !withinMemory(run, [&] { mergeAndPlan(run); })) {
    return;
  }
  // The pieces of an update that went well are what stdout gets; a
  // preview keeps what its lines view.
  const bool gives = options.mode == RunMode::Update && (report.outcome == Outcome::WouldRewrite ||
                                                         report.outcome == Outcome::UpToDate);
  if (!gives && !run.preview) {
    letGo(run);
  }
}

bool writesFile(const Update& run) {
  return run.mode == RunMode::Update && run.report.outcome == Outcome::WouldRewrite &&
         isReadWrite(run);
}

std::string_view bytesAsRead(const Update& run) {
  return bytesOf(run);
}

platform::FileHandle openFileOf(const Update& run) {
  return run.file.handle;
}

void commitUpdate(Update& run) {
  if (writesFile(run)) {
    run.report.outcome = commitFile(run);
  } else {
    letGo(run);
  }
}

void abandonUpdate(Update& run) {
  letGo(run);
}

const document::LineChanges* previewOf(const Update& run) {
  return run.preview ? &*run.preview : nullptr;
}

std::span<const std::string_view> bytesToGive(const Update& run) {
  // The plan of an up-to-date document lays out the very bytes it holds.
  if (!run.plan ||
      (run.report.outcome != Outcome::WouldRewrite && run.report.outcome != Outcome::UpToDate)) {
    return {};
  }
  return run.plan->output.pieces;
}

}  // namespace update
