/*
 * Turns a PNG resource inside the running executable into a 32-bit bitmap of the requested size.
 * The bytes found in the module pass through a chain of WIC objects that decode, scale and convert
 * them, are blended onto white in a buffer, and end up in a DIB section the caller must free with
 * DeleteObject. A failing step in the chain gives null. COM must already be initialized on the
 * calling thread.
 */
#include "win32/pictures.h"

#include "win32/pictures.h"
// pictures.h first: the system headers before objbase.h.
#include <objbase.h>
#include <wincodec.h>

#include <vector>

namespace talmeric::win32 {

namespace {

// Holds one COM reference and drops it at scope end, so early returns need no cleanup. A copy
// would release twice, and out() overwrites without releasing, so fill each holder once.
template <typename Interface>
struct released {
  Interface* pointer = nullptr;
  ~released() {
    if (pointer != nullptr) pointer->Release();
  }
  Interface** out() { return &pointer; }
  Interface* operator->() const { return pointer; }
};

// The PNG bytes of a resource of the program's own file.
bool resource_bytes(picture_resource picture, const BYTE*& bytes, DWORD& size) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found =
      FindResourceW(module, MAKEINTRESOURCEW(picture), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (found == nullptr) return false;
  HGLOBAL loaded = LoadResource(module, found);
  if (loaded == nullptr) return false;
  // Points into the loaded module's image, so nothing is copied or freed.
  bytes = static_cast<const BYTE*>(LockResource(loaded));
  size = SizeofResource(module, found);
  return bytes != nullptr && size > 0;
}

}  // namespace

HBITMAP load_picture(picture_resource picture, int width, int height) {
  const BYTE* png = nullptr;
  DWORD png_size = 0;
  // Rejecting non-positive sizes here keeps the later casts to UINT from wrapping to huge values.
  if (width <= 0 || height <= 0 || !resource_bytes(picture, png, png_size)) return nullptr;

  released<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, reinterpret_cast<void**>(factory.out())))) {
    return nullptr;
  }
  released<IWICStream> stream;
  released<IWICBitmapDecoder> decoder;
  released<IWICBitmapFrameDecode> frame;
  released<IWICBitmapScaler> scaler;
  released<IWICFormatConverter> converter;
  // Short-circuiting matters: each step uses pointers that earlier ones filled.
  if (FAILED(factory->CreateStream(stream.out())) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(png), png_size)) ||
      FAILED(factory->CreateDecoderFromStream(stream.pointer, nullptr,
                                              WICDecodeMetadataCacheOnDemand, decoder.out())) ||
      FAILED(decoder->GetFrame(0, frame.out())) ||
      FAILED(factory->CreateBitmapScaler(scaler.out())) ||
      FAILED(scaler->Initialize(frame.pointer, static_cast<UINT>(width), static_cast<UINT>(height),
                                WICBitmapInterpolationModeFant)) ||
      FAILED(factory->CreateFormatConverter(converter.out())) ||
      FAILED(converter->Initialize(scaler.pointer, GUID_WICPixelFormat32bppBGRA,
                                   WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom))) {
    return nullptr;
  }
  // Four bytes per pixel keep rows DWORD-aligned without padding, as the DIB needs: 250 x 50 gives
  // a stride of 1000 and 50000 bytes.
  const UINT stride = static_cast<UINT>(width) * 4;
  std::vector<BYTE> pixels(static_cast<std::size_t>(stride) * static_cast<UINT>(height));
  if (FAILED(converter->CopyPixels(nullptr, stride, static_cast<UINT>(pixels.size()),
                                   pixels.data()))) {
    return nullptr;
  }
  // Onto white: the window's background, which transparent parts show.
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    const unsigned alpha = pixels[i + 3];
    for (std::size_t c = 0; c < 3; ++c) {
      // Colours are not premultiplied: 100 at alpha 128 becomes (12800 + 32385) / 255 = 177.
      pixels[i + c] = static_cast<BYTE>((pixels[i + c] * alpha + 255 * (255 - alpha)) / 255);
    }
    pixels[i + 3] = 255;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // Row order and stride match, so one copy suffices.
  if (bitmap != nullptr) memcpy(bits, pixels.data(), pixels.size());
  return bitmap;
}

}  // namespace talmeric::win32
