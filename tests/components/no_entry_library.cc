// A library in a component's place that lacks the component's entry point.
#include "codec/codec_interfaces.h"

extern "C" TAVLIN_COMPONENT_EXPORT int TAVLIN_COMPONENT_CALL UnrelatedExport() { return 0; }
