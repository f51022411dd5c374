/*
 * Runs directory searches. find_first collects all matches at once and stores them under the
 * address of the current DTA; next_match hands out one per call and describes it in the DTA.
 * Searches on different DTAs therefore run side by side.
 */
#include "platform/dos/dos_system_impl.h"

namespace dos {

// Directory search: find first, find next, and the disc transfer area.

void DosSystem::Impl::fill_dta(const Search& s, const Entry& e) {
  std::fill_n(dta, kDtaSize, 0);
  dta[0] = s.drive;
  std::copy(s.fcb.begin(), s.fcb.end(), dta + 1);
  dta[12] = s.attributes;
  // next already points past the entry described here.
  put_u16(dta + 13, static_cast<uint16_t>(std::min<size_t>(s.next, 0xFFFF)));
  uint8_t attr = e.kind == EntryKind::directory ? kAttrDirectory : kAttrArchive;
  if (e.read_only) attr |= kAttrReadOnly;
  dta[kDtaAttribute] = attr;
  uint16_t date = 0, time = 0;
  dos_date_time(e.mtime, date, time);
  put_u16(dta + kDtaTime, time);
  put_u16(dta + kDtaDate, date);
  put_u32(dta + kDtaSize32, e.kind == EntryKind::file ? e.size : 0);
  std::copy_n(e.dos_name.begin(), std::min<size_t>(e.dos_name.size(), 12), dta + kDtaName);
}

uint16_t DosSystem::Impl::next_match() {
  auto it = searches.find(dta);
  if (it == searches.end()) return kNoMoreFiles;
  Search& s = it->second;
  if (s.next >= s.matches.size()) {
    // Once dropped, further calls end at the test above with the same code.
    searches.erase(it);
    return kNoMoreFiles;
  }
  const Entry& e = s.matches[s.next++];
  fill_dta(s, e);
  return kOk;
}

uint16_t DosSystem::Impl::find_first(const char* pattern, uint16_t attributes) {
  // Ends the earlier search on this DTA even if the new one fails.
  searches.erase(dta);
  DosPath path;
  if (uint16_t err = parse(pattern, path)) return err;
  std::string folder;
  if (uint16_t err = host_folder(path, folder)) return err;
  Search s;
  // Counts from 1 here: C:, index 2, is stored as 3.
  s.drive = static_cast<uint8_t>(path.drive + 1);
  // An empty leaf gives an all-blank pattern, which matches no valid name.
  s.fcb = fcb_pattern(path.leaf);
  s.attributes = static_cast<uint8_t>(attributes);
  for (Entry& e : list(*drives[path.drive], folder)) {
    if (e.kind == EntryKind::blocked) continue;
    if (e.kind == EntryKind::directory && !(attributes & kAttrDirectory)) continue;
    if (!fcb_match(s.fcb, e.dos_name)) continue;
    s.matches.push_back(std::move(e));
  }
  if (s.matches.empty()) return kNoMoreFiles;
  searches[dta] = std::move(s);
  return next_match();
}

}  // namespace dos
