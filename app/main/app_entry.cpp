#include "main/app_entry.h"

extern "C" KORVALUNE_APP_EXPORT int korvalune_app_main(KorvaluneHostContext *)
{
    return 0;
}
