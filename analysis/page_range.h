#pragma once
// Where a page lies in a recording and what times its records have: paging,
// the expansion window's steps, the MIN … MAX clamps and the times from the
// records' indices. They work on a description of the recording passed in,
// so that they hold for any file's settings, not only the open file's.
#include <cstdint>

#include "settings/settings.h"

// The samples of a recording: data blocks MIN … MAX, groups of NC blocks
// (256 records of NC values), DT seconds a record.
struct RecordingBlocks {
  int16_t NC = 0;
  float DT = 0.0f;
  int16_t MIN = 0;
  int16_t MAX = 0;
};
RecordingBlocks recording_blocks(const SettingsRecord& s);

// A page: data blocks first … last.
struct PageRange {
  int16_t first = 0;
  int16_t last = 0;
  bool operator==(const PageRange&) const = default;
};

// s per record: DT as the file's header keeps it (4 decimals), so that
// every reader of the file gives a record the same time.
double record_interval(const RecordingBlocks& r);
// Records in blocks first … last (256 values a block); none when NC < 1.
int32_t records_of_blocks(const RecordingBlocks& r, int32_t first, int32_t last);
// s, the end of the recording's last record.
double recording_end_time(const RecordingBlocks& r);

// The page within MIN … MAX: a page left longer than a short file
// (Expand's least size is a group) would otherwise reach the log before MIN
// or old blocks after MAX. A file without samples leaves first > last.
PageRange clamp_page(const RecordingBlocks& r, PageRange page);
// The page of the same length after it, the last one ending at MAX, and the
// one before it, the first one starting at MIN.
PageRange next_page(const RecordingBlocks& r, PageRange page);
PageRange previous_page(const RecordingBlocks& r, PageRange page);

// The expansion window's steps, a group each: shorter (the start kept, a
// group at least), longer (up to the whole recording, the end kept at MAX),
// and moved earlier (not before MIN) or later (not after MAX), its length
// kept.
PageRange shorter_page(const RecordingBlocks& r, PageRange page);
PageRange longer_page(const RecordingBlocks& r, PageRange page);
PageRange earlier_page(const RecordingBlocks& r, PageRange page);
PageRange later_page(const RecordingBlocks& r, PageRange page);

// How many records of a page starting at block first, every step / NC-th
// taken, lie wholly in blocks up to MAX: what a wipe or an earlier recording
// left after MAX is no sample of this file.
int32_t records_kept(const RecordingBlocks& r, int16_t first, int16_t step);

// A page's times from its records' indices: its first record is
// (first − MIN) × 256 / NC records from the recording's first, every
// step / NC-th record is taken (step as LOAD_PAGE gives it), and the page
// ends after the last of its n records that the range holds.
struct PageTimes {
  double start = 0.0;  // s, of the first record
  double end = 0.0;    // s, of the end of the page's last record
  double step = 0.0;   // s per page record
};
PageTimes page_times(const RecordingBlocks& r, PageRange page, int16_t step, int16_t n);
