// The views Parvix7's frame creates, by dialog-template id.
#pragma once

#include "main_frame.h"

class CParvix7Doc;

// The program's own views over the document; a page with the template's caption for a view
// that has none yet.
ViewFactory Parvix7Views(CParvix7Doc& document);
