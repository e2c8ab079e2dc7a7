// Every component that a scene or prefab file names must be registered in the program: the
// registration lives beside each class in its header, so the headers are gathered here.
#include "app/controls_panel.h"
#include "app/display_panel.h"
#include "app/inter_panel.h"
#include "app/login_manager.h"
#include "app/mail_panel.h"
#include "app/setting_panel.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/palette.h"
#include "progression/base_panel.h"
#include "progression/charater_panel.h"
#include "progression/class_planel.h"
#include "progression/draw_chance_panel.h"
#include "progression/draw_pool_panel.h"
#include "progression/iteam_panel.h"
#include "progression/main_manager.h"
#include "progression/menu_panel.h"
#include "progression/shop_panel.h"
#include "ui/main_ui_manager.h"
#include "ui/scene_load_manager.h"

namespace app {
// Referenced from start-up so that this file is always linked.
void LinkSceneComponents() {}
}  // namespace app
