#include "Profile.h"

#include <cstring>
#include <ctime>

#include "IccSignature.h"

namespace {

constexpr uint32_t kD50Fixed[3] = {63190, 65536, 54061};

// The stored header -> the kept one: numeric fields to host order, the
// version, rendering intent and illuminant as stored.
void DecodeHeader(const uint8_t raw[128], ICC_ProfileHeader& h) {
  std::memcpy(&h, raw, 128);
  const auto be32 = [raw](size_t offset) { return ReadBigEndian32(raw + offset); };
  h.profileSize = be32(0);
  h.preferredCmm = be32(4);
  h.deviceClass = be32(12);
  h.colorSpace = be32(16);
  h.pcs = be32(20);
  for (int i = 0; i < 6; ++i) h.dateTime[i] = ReadBigEndian16(raw + 24 + 2 * i);
  h.fileSignature = be32(36);
  h.platform = be32(40);
  h.flags = be32(44);
  h.manufacturer = be32(48);
  h.model = be32(52);
  h.attributes[0] = be32(56);
  h.attributes[1] = be32(60);
  h.creator = be32(80);
}

uint32_t ToBigEndianWord(uint32_t host) {
  uint8_t bytes[4];
  WriteBigEndian32(host, bytes);
  uint32_t stored;
  std::memcpy(&stored, bytes, 4);
  return stored;
}

}  // namespace

ICC_ProfileHeader* InitProfileHeader(ICC_ProfileHeader* record) {
  if (record == nullptr) return nullptr;
  std::memset(record, 0, sizeof *record);
  record->version[0] = 2;
  record->fileSignature = kIccSigAcsp;
  for (int i = 0; i < 3; ++i) record->illuminant[i] = kD50Fixed[i];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) != nullptr) {
    record->dateTime[0] = uint16_t(local.tm_year + 1900);
    record->dateTime[1] = uint16_t(local.tm_mon + 1);
    record->dateTime[2] = uint16_t(local.tm_mday);
    record->dateTime[3] = uint16_t(local.tm_hour);
    record->dateTime[4] = uint16_t(local.tm_min);
    record->dateTime[5] = uint16_t(local.tm_sec);
  }
  return record;
}

ICC_Profile::ICC_Profile() { std::memset(&m_header, 0, sizeof m_header); }

ICC_Profile::~ICC_Profile() {
  for (ICC_prfBase* handler : m_handlers) delete handler;
}

ICC_Profile::HandlerSlot ICC_Profile::SlotOfKind(ProfileKind kind) {
  switch (kind) {
    case kProfileInputGray:
    case kProfileDisplayGray:
    case kProfileOutputGray:
      return kSlotMono;
    case kProfileInputMatrix:
    case kProfileDisplayMatrix:
      return kSlot3ComMat;
    case kProfileInputTable:
      return kSlotInputNCL;
    case kProfileDisplayTable:
      return kSlotDisplayNCL;
    case kProfileOutputTable:
      return kSlotOutputColor;
    case kProfileDeviceLink:
      return kSlotDeviceLink;
    case kProfileColorSpaceConversion:
      return kSlotColorSpaceConv;
    case kProfileAbstract:
      return kSlotAbstract;
    case kProfileNamedColor:
      return kSlotNamedColor;
    default:
      return kHandlerSlots;
  }
}

namespace {

template <class Handler>
ICC_prfBase* MakeHandler() {
  return new (std::nothrow) Handler();
}

// Indexed by ICC_Profile::HandlerSlot.
constexpr ICC_prfBase* (*kHandlerFactories[ICC_Profile::kHandlerSlots])() = {
    &MakeHandler<ICC_prfMono>,           &MakeHandler<ICC_prf3ComMat>,    &MakeHandler<ICC_prfInputNCL>,
    &MakeHandler<ICC_prfDisplayNCL>,     &MakeHandler<ICC_prfOutputColor>, &MakeHandler<ICC_prfDeviceLink>,
    &MakeHandler<ICC_prfColorSpaceConv>, &MakeHandler<ICC_prfAbstract>,   &MakeHandler<ICC_prfNamedColor>,
};

}  // namespace

ICC_prfBase* ICC_Profile::NewHandler(HandlerSlot slot) {
  if (slot < 0 || slot >= kHandlerSlots) return nullptr;
  if (m_active == m_handlers[slot]) m_active = nullptr;
  delete m_handlers[slot];
  m_handlers[slot] = kHandlerFactories[slot]();
  return m_handlers[slot];
}

void ICC_Profile::Reset() {
  m_kind = kProfileUnsupported;
  m_fileName.Resize(0);  // reads as "null"
  std::memset(&m_header, 0, sizeof m_header);
  m_directory.Reset();
  for (ICC_prfBase*& handler : m_handlers) {
    delete handler;
    handler = nullptr;
  }
  m_active = nullptr;
  m_identity = 0;
}

int ICC_Profile::Fail() {
  Reset();
  return 1;
}

int ICC_Profile::Load(const ICC_ProfileSource& source) {
  uint8_t raw[128];
  if (!source.IsValid() || !source.Whole().Read(0, raw, sizeof raw)) return Fail();
  DecodeHeader(raw, m_header);
  if (m_header.fileSignature != kIccSigAcsp) return Fail();
  m_intent = int32_t(ReadBigEndian32(raw + 64) & 0xFFFFu);
  if (m_directory.Read(source) != 0) return Fail();
  m_kind = m_directory.IdentifyProfileKind(m_header.deviceClass, m_header.pcs, m_header.colorSpace);
  if (m_kind == kProfileUnsupported) return Fail();
  const HandlerSlot slot = SlotOfKind(m_kind);
  ICC_prfBase* handler = NewHandler(slot);
  if (handler == nullptr || handler->Load(m_directory, source) != 0) return Fail();
  m_active = handler;
  if (handler->CheckLutChannels(m_header.colorSpace, m_header.pcs) != 0) return Fail();
  handler->SetPcsWhite(m_pcsWhite);
  m_identity = CMS_CounterColorProfile::NextId();
  return 0;
}

int ICC_Profile::Load(const void* memory, int handle) {
  // No file is ever handle 0 (LoadFile refuses it), so 0 means memory too.
  if (handle == -1 || handle == 0) return Load(ICC_ProfileSource::FromHeaderImage(memory));
  return Load(ICC_ProfileSource::FromFile(handle));
}

int ICC_Profile::LoadFromMemory(const void* image, size_t size) {
  return Load(ICC_ProfileSource::FromMemory(image, size));
}

int ICC_Profile::LoadFile(const char* path) {
  if (path == nullptr || path[0] == '\0') return 1;
  const int handle = SourceOpen(path);
  if (handle <= 0) return 1;
  const int result = Load(ICC_ProfileSource::FromFile(handle));
  SourceClose(handle);
  m_fileName.SetText(path);
  return result;
}

int ICC_Profile::FinishGenerated(const ICC_ProfileHeader& record, const char* fileName) {
  if (m_fileName.SetText(fileName) != 0) return Fail();
  m_header = record;
  for (uint32_t& word : m_header.illuminant) word = ToBigEndianWord(word);
  m_intent = 0;
  m_active->SetPcsWhite(m_pcsWhite);
  m_identity = CMS_CounterColorProfile::NextId();
  return 0;
}

int ICC_Profile::LoadMatrixProfile(const MatrixProfileTagSet& tags, const ICC_ProfileHeader& record) {
  if (record.fileSignature != kIccSigAcsp || GetColorSpaceChannels(record.colorSpace) != 3 ||
      GetColorSpaceChannels(record.pcs) != 3)
    return 1;
  Reset();
  ICC_prfBase* handler = NewHandler(kSlot3ComMat);
  if (handler == nullptr) return Fail();
  m_active = handler;
  m_kind = kProfileDisplayMatrix;
  if (handler->BuildFromTagSet(tags) != 0) return Fail();
  return FinishGenerated(record, "sample - 3cm.icc");
}

int ICC_Profile::LoadOutputProfile(const OutputProfileTagSet& tags, const ICC_ProfileHeader& record) {
  const int a = GetColorSpaceChannels(record.colorSpace);
  const int b = GetColorSpaceChannels(record.pcs);
  const auto has = [](const ICC_supLut& t, int in, int out) {
    return t.GetInputCount() == in && t.GetOutputCount() == out;
  };
  const auto optional = [&has](const ICC_supLut& t, int in, int out) {
    return t.GetHeldTypeSignature() == 0 || has(t, in, out);
  };
  if (a < 1 || a > 4 || b < 1 || b > 4 || !has(tags.aToB0, a, b) || !has(tags.bToA0, b, a) ||
      !optional(tags.aToB1, a, b) || !optional(tags.aToB2, a, b) || !optional(tags.bToA1, b, a) ||
      !optional(tags.bToA2, b, a) || !has(tags.gamut, b, 1))
    return 1;
  Reset();
  ICC_prfBase* handler = NewHandler(kSlotOutputColor);
  if (handler == nullptr) return Fail();
  m_active = handler;
  m_kind = kProfileOutputTable;
  if (handler->BuildFromTagSet(tags) != 0) return Fail();
  return FinishGenerated(record, "sample - outputcolor.icc");
}

int ICC_Profile::ConvertToPCS(uint32_t inputSpace, float* pixels, int count, uint32_t wantedPcs) {
  if (m_kind == kProfileUnsupported || m_active == nullptr || !m_active->ConvertsToPCS()) return 1;
  m_active->ConvertToPCS(inputSpace, pixels, count, m_header.pcs, m_intent);
  return ICC_ColorConversion::ConvertPCS(pixels, count, m_header.pcs, wantedPcs, m_pcsWhite);
}

int ICC_Profile::ConvertFromPCS(uint32_t givenPcs, float* pixels, int count, uint32_t deviceSpace) {
  if (m_kind == kProfileUnsupported || m_active == nullptr || !m_active->ConvertsFromPCS()) return 1;
  if (ICC_ColorConversion::ConvertPCS(pixels, count, givenPcs, m_header.pcs, m_pcsWhite) != 0) return 1;
  m_active->ConvertFromPCS(m_header.pcs, pixels, count, deviceSpace, m_intent);
  return 0;
}

int32_t ICC_Profile::SetRenderingIntent(int32_t intent) {
  const int32_t previous = m_intent;
  m_intent = intent;
  return previous;
}

void ICC_Profile::GetHeaderIlluminant(float xyz[3]) const {
  const uint8_t* stored = reinterpret_cast<const uint8_t*>(m_header.illuminant);
  for (int i = 0; i < 3; ++i) xyz[i] = ReadS15Fixed16(stored + 4 * i);
}

int ICC_Profile::GetLutGridPoints() const { return m_active != nullptr ? m_active->GetLutGridPoints() : 0; }

int ICC_Profile::GetLutPrecision() const { return m_active != nullptr ? m_active->GetLutPrecision() : 0; }
