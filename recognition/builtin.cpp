#include "recognition/builtin.h"

#include "recognition/archives/cab.h"
#include "recognition/archives/gzip.h"
#include "recognition/archives/lzh.h"
#include "recognition/archives/rar.h"
#include "recognition/archives/tar.h"
#include "recognition/archives/zip.h"
#include "recognition/databases/access.h"
#include "recognition/databases/cantax1.h"
#include "recognition/databases/cantax2.h"
#include "recognition/databases/dbf.h"
#include "recognition/databases/fxp.h"
#include "recognition/databases/money.h"
#include "recognition/databases/mssql.h"
#include "recognition/databases/myob.h"
#include "recognition/databases/omnis.h"
#include "recognition/databases/qbw.h"
#include "recognition/databases/qdf.h"
#include "recognition/databases/sas.h"
#include "recognition/databases/turbotax.h"
#include "recognition/documents/help.h"
#include "recognition/documents/html.h"
#include "recognition/documents/oledriver.h"
#include "recognition/documents/onenote.h"
#include "recognition/documents/paf.h"
#include "recognition/documents/pdf.h"
#include "recognition/documents/rtf.h"
#include "recognition/documents/text.h"
#include "recognition/documents/wks.h"
#include "recognition/documents/wordperfect.h"
#include "recognition/documents/wordpro.h"
#include "recognition/filedrivers.h"
#include "recognition/graphics/bmp.h"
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
#include "recognition/mail/dbx.h"
#include "recognition/mail/mbox.h"
#include "recognition/mail/pst.h"
#include "recognition/mail/wab.h"
#include "recognition/multimedia/aiff.h"
#include "recognition/multimedia/asf.h"
#include "recognition/multimedia/avi.h"
#include "recognition/multimedia/flp.h"
#include "recognition/multimedia/lso.h"
#include "recognition/multimedia/midi.h"
#include "recognition/multimedia/mov.h"
#include "recognition/multimedia/mp3.h"
#include "recognition/multimedia/mpeg.h"
#include "recognition/multimedia/ram.h"
#include "recognition/multimedia/sib.h"
#include "recognition/multimedia/wave.h"
#include "recognition/system/fatdrv.h"
#include "recognition/system/ntfile.h"
#include "recognition/system/partition.h"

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
    {"THELPDriver", 1, Make<THELPDriver>},
    {"TPAFDriver", 1, Make<TPAFDriver>},
    {"TLWPDriver", 1, Make<TLWPDriver>},
    {"TONEDriver", 1, Make<TONEDriver>},
    {"TPDFDriver", 5, Make<TPDFDriver>},
    {"TWKSDriver", 1, Make<TWKSDriver>},
    {"TWPDriver", 1, Make<TWPDriver>},
    {"TOLEDriver", 1, Make<TOLEDriver>},
    {"TCABDriver", 1, Make<TCABDriver>},
    {"TGZIPDriver", 1, Make<TGZIPDriver>},
    {"TLZHDriver", 1, Make<TLZHDriver>},
    {"TRARDriver", 1, Make<TRARDriver>},
    {"TTARDriver", 1, Make<TTARDriver>},
    {"TZIPDriver", 1, Make<TZIPDriver>},
    {"TASFDriver", 1, Make<TASFDriver>},
    {"TAIFFDriver", 1, Make<TAIFFDriver>},
    {"TAVIDriver", 1, Make<TAVIDriver>},
    {"TFLPDriver", 1, Make<TFLPDriver>},
    {"TMOVDriver", 1, Make<TMOVDriver>},
    {"TMIDIDriver", 1, Make<TMIDIDriver>},
    {"TMPEGDriver", 10, Make<TMPEGDriver>},
    {"TMP3Driver", 10, Make<TMP3Driver>},
    {"TRAMDriver", 1, Make<TRAMDriver>},
    {"TSIBDriver", 1, Make<TSIBDriver>},
    {"TWAVEDriver", 1, Make<TWAVEDriver>},
    {"TLSODriver", 1, Make<TLSODriver>},
    {"TWABDriver", 1, Make<TWABDriver>},
    {"TMBOXDriver", 1, Make<TMBOXDriver>},
    {"TPSTDriver", 1, Make<TPSTDriver>},
    {"TDBXDriver", 1, Make<TDBXDriver>},
    {"TOMNISDriver", 1, Make<TOMNISDriver>},
    {"TSASDriver", 1, Make<TSASDriver>},
    {"TACCESSDriver", 1, Make<TACCESSDriver>},
    {"TCAN1Driver", 1, Make<TCAN1Driver>},
    {"TCAN2Driver", 1, Make<TCAN2Driver>},
    {"TDBFDriver", 1, Make<TDBFDriver>},
    {"TFOXDriver", 1, Make<TFOXDriver>},
    {"TMoneyDriver", 1, Make<TMoneyDriver>},
    {"TMYOBDriver", 1, Make<TMYOBDriver>},
    {"TSQLDriver", 1, Make<TSQLDriver>},
    {"TQDFDriver", 1, Make<TQDFDriver>},
    {"TQBWDriver", 1, Make<TQBWDriver>},
    {"TTAXDriver", 1, Make<TTAXDriver>},
    {"TFATDriver", 50, Make<TFATDriver>},
    {"TNTFileDriver", 50, Make<TNTFileDriver>},
    {"TPARTDriver", 1, Make<TPARTDriver>},
    {"THTMLDriver", 95, Make<THTMLDriver>},
    {"TRTFDriver", 95, Make<TRTFDriver>},
    {"TTEXTDriver", 100, Make<TTEXTDriver>},
};

}  // namespace

std::span<const TBuiltInDriver> BuiltInDriverList() { return List; }

void RegisterBuiltInDrivers(TFileDrivers& Drivers) {
  for (const TBuiltInDriver& entry : List)
    if (entry.Create) Drivers.Register(entry.Create());
}
