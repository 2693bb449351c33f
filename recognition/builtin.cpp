#include "recognition/builtin.h"

#include "recognition/graphics/bmp.h"
#include "recognition/filedrivers.h"
#include "recognition/graphics/coreldraw.h"
#include "recognition/graphics/crw.h"
#include "recognition/graphics/dwg.h"
#include "recognition/graphics/emf.h"
#include "recognition/graphics/eps.h"
#include "recognition/graphics/fon.h"
#include "recognition/graphics/gif.h"
#include "recognition/graphics/gue.h"
#include "recognition/graphics/jpg.h"
#include "recognition/graphics/lightwave.h"
#include "recognition/graphics/paperport.h"
#include "recognition/graphics/png.h"
#include "recognition/graphics/psd.h"
#include "recognition/graphics/psp.h"
#include "recognition/graphics/quarkxpress.h"
#include "recognition/graphics/shapefile.h"
#include "recognition/graphics/smartdraw.h"
#include "recognition/graphics/tiff.h"
#include "recognition/graphics/truetype.h"
#include "recognition/graphics/wmf.h"
#include "recognition/graphics/xara.h"

namespace {

template <class T>
std::unique_ptr<TFileDriver> Make() {
  return std::make_unique<T>();
}

// The registration order: text formats last. A new driver class gets its maker here, at its
// place in the list.
const TBuiltInDriver List[] = {
    {"TBMPDriver", 1, Make<TBMPDriver>},
    {"TpsdDriver", 1, Make<TpsdDriver>},
    {"TDWGDriver", 1, Make<TDWGDriver>},
    {"TCORELDriver", 1, Make<TCORELDriver>},
    {"TCRWDriver", 1, Make<TCRWDriver>},
    {"TEPSDriver", 1, Make<TEPSDriver>},
    {"TEMFDriver", 1, Make<TEMFDriver>},
    {"TFONDriver", 1, Make<TFONDriver>},
    {"TGIFDriver", 1, Make<TGIFDriver>},
    {"TGUEDriver", 1, Make<TGUEDriver>},
    {"TSHPDriver", 1, Make<TSHPDriver>},
    {"TJPGDriver", 1, Make<TJPGDriver>},
    {"TLWSDriver", 1, Make<TLWSDriver>},
    {"TQXDDriver", 1, Make<TQXDDriver>},
    {"TPSPDriver", 1, Make<TPSPDriver>},
    {"TPNGDriver", 1, Make<TPNGDriver>},
    {"TSDDriver", 1, Make<TSDDriver>},
    {"TTIFFDriver", 1, Make<TTIFFDriver>},
    {"TTTFDriver", 5, Make<TTTFDriver>},
    {"TWMFDriver", 1, Make<TWMFDriver>},
    {"TXARADriver", 1, Make<TXARADriver>},
    {"TPAPERDriver", 1, Make<TPAPERDriver>},
    {"THELPDriver", 1, nullptr},
    {"TPAFDriver", 1, nullptr},
    {"TLWPDriver", 1, nullptr},
    {"TONEDriver", 1, nullptr},
    {"TPDFDriver", 5, nullptr},
    {"TWKSDriver", 1, nullptr},
    {"TWPDriver", 1, nullptr},
    {"TOLEDriver", 1, nullptr},
    {"TCABDriver", 1, nullptr},
    {"TGZIPDriver", 1, nullptr},
    {"TLZHDriver", 1, nullptr},
    {"TRARDriver", 1, nullptr},
    {"TTARDriver", 1, nullptr},
    {"TZIPDriver", 1, nullptr},
    {"TASFDriver", 1, nullptr},
    {"TAIFFDriver", 1, nullptr},
    {"TAVIDriver", 1, nullptr},
    {"TFLPDriver", 1, nullptr},
    {"TMOVDriver", 1, nullptr},
    {"TMIDIDriver", 1, nullptr},
    {"TMPEGDriver", 10, nullptr},
    {"TMP3Driver", 10, nullptr},
    {"TRAMDriver", 1, nullptr},
    {"TSIBDriver", 1, nullptr},
    {"TWAVEDriver", 1, nullptr},
    {"TLSODriver", 1, nullptr},
    {"TWABDriver", 1, nullptr},
    {"TMBOXDriver", 1, nullptr},
    {"TPSTDriver", 1, nullptr},
    {"TDBXDriver", 1, nullptr},
    {"TOMNISDriver", 1, nullptr},
    {"TSASDriver", 1, nullptr},
    {"TACCESSDriver", 1, nullptr},
    {"TCAN1Driver", 1, nullptr},
    {"TCAN2Driver", 1, nullptr},
    {"TDBFDriver", 1, nullptr},
    {"TFOXDriver", 1, nullptr},
    {"TMoneyDriver", 1, nullptr},
    {"TMYOBDriver", 1, nullptr},
    {"TSQLDriver", 1, nullptr},
    {"TQDFDriver", 1, nullptr},
    {"TQBWDriver", 1, nullptr},
    {"TTAXDriver", 1, nullptr},
    {"TFATDriver", 50, nullptr},
    {"TNTFileDriver", 50, nullptr},
    {"TPARTDriver", 1, nullptr},
    {"THTMLDriver", 95, nullptr},
    {"TRTFDriver", 95, nullptr},
    {"TTEXTDriver", 100, nullptr},
};

}  // namespace

std::span<const TBuiltInDriver> BuiltInDriverList() { return List; }

void RegisterBuiltInDrivers(TFileDrivers& Drivers) {
  for (const TBuiltInDriver& entry : List)
    if (entry.Create) Drivers.Register(entry.Create());
}
