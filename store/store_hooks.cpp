/*
 * Keeps the one hook table, constructed on the first call to StoreHooks().
 */
#include "store/store_hooks.h"

StoreHookTable& StoreHooks() {
  static StoreHookTable table;
  return table;
}
