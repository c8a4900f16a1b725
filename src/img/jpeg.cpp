// JPEG through libjpeg-turbo's TurboJPEG API.
#include <turbojpeg.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "img/codec.h"
#include "img/decoders.h"

namespace img {
namespace {

// Decodes and encodes JPEG through TurboJPEG handles, which TjHandle destroys on every return.
// decodeJPEG reads the header, takes a factor of 1, 2, 4 or 8 from reduction and lets the library
// scale while it decodes straight into the picture; CMYK pixels are then converted in place.
// EncodeJPEG compresses into a buffer of the library's and copies that into a string. Error texts
// belong to the handle, so tjReason has to be called while it is alive.
struct TjFree {
  void operator()(void* h) const { tjDestroy(h); }
};
using TjHandle = std::unique_ptr<void, TjFree>;

std::string tjReason(void* h) {
  std::string s = tjGetErrorStr2(h);
  if (!s.empty()) s[0] = char(std::tolower(static_cast<unsigned char>(s[0])));
  return "jpeg: " + s;
}

// Adobe CMYK JPEGs store inverted ink values; with those, c·k/255 gives the red channel.
void cmykToRGBA(RGBA& p) {
  for (int y = 0; y < p.H(); y++) {
    uint8_t* px = p.Row(y);
    for (int x = 0; x < p.W(); x++, px += 4) {
      // k is read before alpha overwrites its byte. Ink 200 with k 128 gives (25600 + 127) / 255 =
      // 100.
      unsigned k = px[3];
      for (int c = 0; c < 3; c++) px[c] = uint8_t((px[c] * k + 127) / 255);
      px[3] = 255;
    }
  }
}

}  // namespace

namespace detail {

base::Result<RGBA> decodeJPEG(std::string_view data, int minW, int minH) {
  TjHandle h(tjInitDecompress());
  if (!h) return base::Fail(unreadable("jpeg: cannot start the decoder"));
  auto* src = reinterpret_cast<const unsigned char*>(data.data());
  auto n = static_cast<unsigned long>(data.size());
  int w = 0, ht = 0, sub = 0, cs = 0;
  if (tjDecompressHeader3(h.get(), src, n, &w, &ht, &sub, &cs) != 0) {
    return base::Fail(unreadable(tjReason(h.get())));
  }
  if (w <= 0 || ht <= 0 || int64_t(w) * ht > kMaxPixels) {
    return base::Fail(unreadable("picture is too large"));
  }
  tjscalingfactor f{1, reduction(w, ht, minW, minH, true)};
  // TJSCALED rounds up just as reduced does, so the size matches the one reduction checked: 3001
  // at 1/4 is 751.
  int sw = TJSCALED(w, f), sh = TJSCALED(ht, f);
  bool cmyk = cs == TJCS_CMYK || cs == TJCS_YCCK;
  RGBA p = RGBA::Uninit(sw, sh);
  // Progressive files with absurd scan counts are refused rather than decoded for minutes.
  int flags = TJFLAG_LIMITSCANS;
  if (tjDecompress2(h.get(), src, n, p.Pix(), sw, int(p.Stride()), sh, cmyk ? TJPF_CMYK : TJPF_RGBA,
                    flags) != 0) {
    // A warning about damaged data still leaves a usable picture; a file cut short does not.
    std::string why = tjGetErrorStr2(h.get());
    if (tjGetErrorCode(h.get()) != TJERR_WARNING ||
        why.find("Premature end") != std::string::npos) {
      return base::Fail(unreadable(tjReason(h.get())));
    }
  }
  if (cmyk) cmykToRGBA(p);
  return p;
}

}  // namespace detail

base::Result<std::string> EncodeJPEG(const RGBA& p, int quality) {
  if (p.Empty()) return base::Fail(base::Error{"jpeg: empty picture"});
  quality = std::clamp(quality, 1, 100);
  TjHandle h(tjInitCompress());
  if (!h) return base::Fail(base::Error{"jpeg: cannot start the encoder"});
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With out null the library allocates the buffer, so both paths below must release it with
  // tjFree. JPEG stores no alpha; premultiplied pixels therefore come out as if laid over black.
  if (tjCompress2(h.get(), p.Pix(), p.W(), int(p.Stride()), p.H(), TJPF_RGBA, &out, &size,
                  TJSAMP_420, quality, 0) != 0) {
    std::string why = tjReason(h.get());
    tjFree(out);
    return base::Fail(base::Error{why});
  }
  std::string s(reinterpret_cast<const char*>(out), size);
  tjFree(out);
  return s;
}

}  // namespace img
