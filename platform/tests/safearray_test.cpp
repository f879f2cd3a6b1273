// SAFEARRAY bounds, element ownership by type, locking and errors.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "plat/bstr.h"
#include "plat/com.h"
#include "plat/safearray.h"

namespace plat {
namespace {

// Drives the plat SAFEARRAY calls through whole array lifetimes and compares return codes, stored
// data and reference counts with fixed expectations. Elements go in and come out through an index
// pointer, and the kind of element decides ownership: bytes and integers are plain values, strings
// are duplicated, interfaces are counted, and records go through a pair of copy and clear
// functions. Destroying an array gives up what its elements own, so strings and references fetched
// from it must be released separately. The bounds table below follows upper = lower + count - 1,
// so -2 with 5 elements ends at 2 and an empty array from 7 ends at 6.
TEST(SafeArrayTest, VectorBounds) {
  const struct {
    LONG lower;
    ULONG count;
    LONG upper;
  } cases[] = {{0, 4, 3}, {-2, 5, 2}, {1, 1, 1}, {0, 0, -1}, {7, 0, 6}};
  for (const auto& c : cases) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, c.lower, c.count);
    ASSERT_NE(psa, nullptr);
    // 99 matches no expected bound, so a call that returned S_OK without writing its result would
    // be caught.
    LONG lb = 99, ub = 99;
    EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lb), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(psa, 1, &ub), S_OK);
    EXPECT_EQ(lb, c.lower);
    EXPECT_EQ(ub, c.upper);
    EXPECT_EQ(SafeArrayGetDim(psa), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(psa), 1u);
    EXPECT_EQ(psa->rgsabound[0].cElements, c.count);
    // Dimensions count from 1, which puts both 0 and 2 outside a one-dimensional array.
    EXPECT_EQ(SafeArrayGetLBound(psa, 0, &lb), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(psa, 2, &ub), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  }
}

TEST(SafeArrayTest, ElementAccessStaysInsideTheBounds) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 10, 3);
  ASSERT_NE(psa, nullptr);
  for (LONG i = 10; i <= 12; ++i) {
    // Index 10 stores 0xAA and index 12 stores 0xAC, so the raw bytes compared later also prove
    // the element order.
    BYTE v = static_cast<BYTE>(0xA0 + i);
    EXPECT_EQ(SafeArrayPutElement(psa, &i, &v), S_OK);
  }
  // 9 and 13 miss the range by one; the extremes catch careless offset arithmetic, as the smallest
  // LONG minus the lower bound 10 overflows.
  for (LONG bad : {9, 13, -1, 0x7FFFFFFF, static_cast<LONG>(0x80000000u)}) {
    BYTE v = 0x55;
    EXPECT_EQ(SafeArrayPutElement(psa, &bad, &v), DISP_E_BADINDEX) << bad;
    EXPECT_EQ(SafeArrayGetElement(psa, &bad, &v), DISP_E_BADINDEX) << bad;
    EXPECT_EQ(v, 0x55);
  }
  void* data = nullptr;
  // Access takes a lock that blocks destruction until it is given back; a second unaccess has no
  // lock left to release.
  ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  EXPECT_EQ(std::memcmp(data, "\xAA\xAB\xAC", 3), 0);
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED) << "destroyed while accessed";
  EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(psa), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArrayTest, RefusesBadArguments) {
  EXPECT_EQ(SafeArrayCreateVector(VT_VARIANT, 0, 1), nullptr) << "unsupported element type";
  EXPECT_EQ(SafeArrayCreate(VT_UI1, 0, nullptr), nullptr);
  // Each bound is acceptable alone, but 0x10000 * 0x10000 is 2^32 elements, which wraps to 0 in 32
  // bits.
  SAFEARRAYBOUND huge[2] = {{0x10000, 0}, {0x10000, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_UI4, 2, huge), nullptr) << "size overflow";
  EXPECT_EQ(SafeArrayCreateVector(VT_UI4, 0, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(SafeArrayDestroy(nullptr), E_INVALIDARG);
  LONG v = 0;
  EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &v), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetElement(nullptr, &v, &v), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
  // A record type with a size but no copy and clear functions is refused.
  SafeArrayRecordType incomplete{8, nullptr, nullptr};
  EXPECT_EQ(SafeArrayCreateRecordVector(&incomplete, 0, 1), nullptr);
}

TEST(SafeArrayTest, TwoDimensionsIndexFirstDimensionFirst) {
  // The element count comes before the lower bound here, the reverse of the SafeArrayCreateVector
  // arguments.
  SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, 0}};  // [1..2][0..2]
  SAFEARRAY* psa = SafeArrayCreate(VT_I4, 2, bounds);
  ASSERT_NE(psa, nullptr);
  LONG lb = 0, ub = 0;
  EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lb), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(psa, 1, &ub), S_OK);
  EXPECT_EQ(lb, 1);
  EXPECT_EQ(ub, 2);
  EXPECT_EQ(SafeArrayGetUBound(psa, 2, &ub), S_OK);
  EXPECT_EQ(ub, 2);
  for (LONG i = 1; i <= 2; ++i) {
    for (LONG j = 0; j <= 2; ++j) {
      LONG idx[2] = {i, j};
      // Values run from 10 to 22 without repeats, so swapped indices or overlapping slots would
      // show up on reading back.
      LONG v = i * 10 + j;
      ASSERT_EQ(SafeArrayPutElement(psa, idx, &v), S_OK);
    }
  }
  for (LONG i = 1; i <= 2; ++i) {
    for (LONG j = 0; j <= 2; ++j) {
      LONG idx[2] = {i, j};
      LONG v = 0;
      ASSERT_EQ(SafeArrayGetElement(psa, idx, &v), S_OK);
      EXPECT_EQ(v, i * 10 + j);
    }
  }
  LONG outside[2] = {1, 3};
  LONG v = 0;
  EXPECT_EQ(SafeArrayGetElement(psa, outside, &v), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArrayTest, BstrElementsAreCopiedInAndOut) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 2);
  ASSERT_NE(psa, nullptr);
  BSTR number = SysAllocString(u"+49301234567");
  LONG i = 0;
  // Put takes the BSTR itself, while get takes the address of a BSTR to fill.
  ASSERT_EQ(SafeArrayPutElement(psa, &i, number), S_OK);
  SysFreeString(number);  // the array keeps its own copy
  BSTR replaced = SysAllocString(u"noNumber");
  ASSERT_EQ(SafeArrayPutElement(psa, &i, replaced), S_OK);  // frees the previous element
  SysFreeString(replaced);
  BSTR out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(psa, &i, &out), S_OK);
  EXPECT_EQ(std::u16string(out, SysStringLen(out)), u"noNumber");
  SysFreeString(out);  // the caller's copy
  i = 1;
  // out still holds the pointer just freed, so the null expected below must be written by this
  // call.
  ASSERT_EQ(SafeArrayGetElement(psa, &i, &out), S_OK);
  EXPECT_EQ(out, nullptr) << "an element never set reads as null";
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

// Starts at one reference for the test itself and never deletes on release, so counts stay
// readable after the array is gone.
class Counted final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  std::atomic<ULONG> refs{1};
};

TEST(SafeArrayTest, InterfaceElementsHoldReferences) {
  Counted a, b;
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
  ASSERT_NE(psa, nullptr);
  LONG i = 0;
  ASSERT_EQ(SafeArrayPutElement(psa, &i, &a), S_OK);
  EXPECT_EQ(a.refs, 2u);
  ASSERT_EQ(SafeArrayPutElement(psa, &i, &b), S_OK);  // replaces: a's reference dropped
  EXPECT_EQ(a.refs, 1u);
  EXPECT_EQ(b.refs, 2u);
  IUnknown* got = nullptr;
  ASSERT_EQ(SafeArrayGetElement(psa, &i, &got), S_OK);
  EXPECT_EQ(got, &b);
  EXPECT_EQ(b.refs, 3u);
  got->Release();
  SAFEARRAY* copy = nullptr;
  // The copy takes its own reference, raising b from 2 to 3; the two destroys then bring it back
  // to 1.
  ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
  EXPECT_EQ(b.refs, 3u);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  EXPECT_EQ(b.refs, 1u);
}

struct Record {
  BSTR id;
  short flag;
};
// Overwrites the destination's id without freeing it, so a record that already owns a string must
// be cleared first.
HRESULT CopyRecord(void* dst, const void* src) {
  auto* d = static_cast<Record*>(dst);
  const auto* s = static_cast<const Record*>(src);
  d->flag = s->flag;
  d->id = s->id == nullptr ? nullptr : SysAllocStringLen(s->id, SysStringLen(s->id));
  return S_OK;
}
// Resetting id to null makes clearing the same record twice harmless.
void ClearRecord(void* p) {
  auto* r = static_cast<Record*>(p);
  SysFreeString(r->id);
  r->id = nullptr;
  r->flag = 0;
}
const SafeArrayRecordType kRecord{sizeof(Record), CopyRecord, ClearRecord};

TEST(SafeArrayTest, RecordElementsAreDeepCopies) {
  SAFEARRAY* psa = SafeArrayCreateRecordVector(&kRecord, 0, 2);
  ASSERT_NE(psa, nullptr);
  EXPECT_EQ(SafeArrayGetElemsize(psa), sizeof(Record));
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
  EXPECT_EQ(vt, VT_RECORD);
  Record in{SysAllocString(u"{DA138C64-6515-4893-92B2-A1E1CA7C81CA}"), -1};
  // Element 0 is left unset, so destruction meets both an untouched record and a filled one.
  LONG i = 1;
  ASSERT_EQ(SafeArrayPutElement(psa, &i, &in), S_OK);
  SysFreeString(in.id);
  Record out{};
  ASSERT_EQ(SafeArrayGetElement(psa, &i, &out), S_OK);
  EXPECT_EQ(std::u16string(out.id), u"{DA138C64-6515-4893-92B2-A1E1CA7C81CA}");
  EXPECT_EQ(out.flag, -1);
  ClearRecord(&out);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);  // frees the stored BSTR (ASan watches)
}

}  // namespace
}  // namespace plat
