#!/usr/bin/env python3
"""Writes the battle's prefabs, item assets, character models and the battle scene from the
content tables, so that every monster, item and character row has its files.
Run from the repository root: python3 tools/make_content.py"""
import csv, json, os

ROOT = os.path.join(os.path.dirname(__file__), '..', 'content')

def table(name):
    with open(os.path.join(ROOT, 'Csv', name + '.csv'), encoding='utf-8', newline='') as f:
        return list(csv.reader(f))

def write(rel, obj):
    path = os.path.join(ROOT, rel + '.json')
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8', newline='\n') as f:
        json.dump(obj, f, ensure_ascii=False, indent=1)
        f.write('\n')

def node(name, components=(), children=(), tag=None, active=True, position=None, scale=None):
    n = {'name': name}
    if tag: n['tag'] = tag
    if not active: n['active'] = False
    if position is not None: n['position'] = position
    if scale is not None: n['scale'] = scale
    n['components'] = list(components)
    if children: n['children'] = list(children)
    return n

def sprite(path, size, order=0, flip=False, color=None):
    c = {'type': 'SpriteRenderer', 'sprite': path, 'size': size, 'sortingOrder': order}
    if flip: c['flipX'] = True
    if color: c['color'] = color
    return c

def animator(states):
    return {'type': 'Animator', 'states': states}

def box(w, h, dy=0.0):
    c = {'type': 'BoxCollider2D', 'size': [w, h]}
    if dy: c['offset'] = [0, dy]
    return c

def hp_bar():
    # A world-space bar: the back and the fill the stats scale.
    # Thick enough to read at a glance, on a dark back a little larger all round (its outline).
    return [node('HpBar', [sprite('Image/UI/HpBarFill', [0.9, 0.16], 6)],
                 [node('HpBack', [sprite('Image/UI/HpBarBack', [0.98, 0.24], 5)])], position=[0, 0.7, 0])]

# ---- monsters and their projectiles ----
enemies = table('Enemy')
for row in enemies[1:]:
    no = int(row[0])
    ranged = row[13].strip() != '0'
    name = 'Enemy_%d' % no
    body = node('Body', [sprite('Image/Enemy/Enemy_%d' % no, [1, 1], 10),
                         animator({'walk': 0.8, 'attack': 0.35, 'bowAttack': 0.4, 'dead': 0.5})])
    kids = [body] + hp_bar() + [node('Shadow', []), node('Point', [], position=[0.45, 0.15, 0])]
    write('Perfab/Enemy/' + name, node(name, [
        {'type': 'Stetas', 'stetasType': 1, 'hpBarSprite': name + '/HpBar'},
        {'type': 'Enemy', 'animationType': 2 if no % 2 == 0 else 1},
        # Tall enough that a shot at any height of its lane meets it.
        box(0.8, 1.3, 0.15)], kids, tag='Enemy'))
    if ranged:
        write('Perfab/Enemy/Bullot/' + name, node(name + '_Bullot', [
            {'type': 'Stetas', 'stetasType': 0},
            {'type': 'WeaponMove_Enemy', 'animationType': 0},
            {'type': 'Bullot'},
            box(0.4, 1.0, 0.2)], [node('Body', [sprite('Image/Shot/enemy', [0.4, 0.4], 12)])],
            tag='Enemy'))

# ---- player items ----
# Each ranged summon's shot is drawn as what it throws.
SHOT_BULLOT = {'5003': 'fireball', '5004': 'fireball', '5006': 'lightning', '5008': 'leaf'}
items = table('Iteam')
KIND = {'武具': 0, '魔法': 1, '召喚': 2}
ELEMENT = {'打': 0, '刃': 1, '火': 2, '水': 3, '風': 4, '雷': 5}
for row in items[1:]:
    no, name, kind, element = row[0], row[1], row[2], row[3]
    k = KIND[kind]
    ranged = k == 2 and row[12].strip() != ''
    icon = 'Image/Iteam/Iteam_' + no
    if k == 2:
        kids = [node('Body', [sprite(icon, [1, 1], 11, flip=True),
                              animator({'walk': 0.8, 'attack': 0.5, 'bowAttack': 0.5})])]
        # The muzzle of a ranged summon is its second child.
        kids.append(node('Point', [], position=[-0.45, 0.15, 0]))
        kids += hp_bar()
        comps = [{'type': 'Stetas', 'stetasType': 2, 'hpBarSprite': 'Weapon_%s/HpBar' % no},
                 {'type': 'InvokedMove', 'animationType': 0}, box(0.8, 1.3, 0.15)]
    else:
        # A weapon or spell flies as its own shot, not as its icon.
        kids = [node('Body', [sprite('Image/Shot/Shot_' + no, [0.7, 0.7], 12, flip=True)])]
        comps = [{'type': 'Stetas', 'stetasType': 0}, {'type': 'WeaponMove_Player'}, box(0.6, 0.9)]
    write('Perfab/Weapon/Weapon_' + no, node('Weapon_' + no, comps, kids, tag='Player'))
    asset = {'IteamName': name, 'IteamImage': icon, 'type': k,
             'attributesType': ELEMENT.get(element, 100), 'ItemNo': int(no), 'level': 1,
             'IteamPerfab': 'Perfab/Weapon/Weapon_' + no}
    if ranged:
        write('Perfab/Weapon/Bullot/Weapon_' + no, node('Weapon_%s_Bullot' % no, [
            {'type': 'Stetas', 'stetasType': 0}, {'type': 'WeaponMove_Player'}, {'type': 'Bullot'},
            box(0.4, 0.9)], [node('Body', [sprite('Image/Shot/' + SHOT_BULLOT.get(no, 'fireball'),
                                                  [0.45, 0.45], 12)])], tag='Player'))
        asset['BullotPerfab'] = 'Perfab/Weapon/Bullot/Weapon_' + no
    # Templates chosen by hand (special behaviours live on their own templates) are kept.
    old_path = os.path.join(ROOT, 'Iteam', 'PlayerItem', name + '.json')
    if os.path.exists(old_path):
        with open(old_path, encoding='utf-8') as f:
            old = json.load(f)
        for key in ('IteamPerfab', 'BullotPerfab'):
            if key in old and not old[key].startswith('Perfab/Weapon/'):
                asset[key] = old[key]
        for key, value in old.items():
            asset.setdefault(key, value)
    write('Iteam/PlayerItem/' + name, asset)

# ---- characters ----
for row in table('Charater')[1:]:
    no = row[0]
    write('Player/player_' + no, node('player_' + no, [], [
        node('Body', [sprite('Image/Player/player_' + no, [1.3, 1.3], 11, flip=True),
                      animator({'idle': 1.0, 'attack': 0.3})])]))

# ---- small templates ----
write('Perfab/Effect/Hit_player_01', node('Hit_player_01', [
    sprite('Image/Effect/hit', [0.8, 0.8], 20), {'type': 'DestorySelf', 'cnt': 0.3}]))

# ---- the battle scene ----
LANE_Y = [2.0, 0.0, -2.0]
ENEMY_X, PLAYER_X = -8.9, 6.6

def rect(size, pos, amin=(0.5, 0.5), amax=None, pivot=(0.5, 0.5)):
    return {'type': 'RectTransform', 'anchorMin': list(amin), 'anchorMax': list(amax or amin),
            'pivot': list(pivot), 'sizeDelta': list(size), 'anchoredPosition': list(pos)}

def image(spr, color=None, **kw):
    c = {'type': 'Image', 'sprite': spr}
    if color: c['color'] = color
    c.update(kw)
    return c

def text(t, size=28, color='#ffffff', align=4, bold=False):
    c = {'type': 'Text', 'text': t, 'fontSize': size, 'alignment': align, 'color': color, 'raycastTarget': False}
    if bold: c['bold'] = True
    return c

def ltext(key, size=28, color='#ffffff', align=4):
    """A label whose text comes from the text table under `key`, in the player's language."""
    return [text('', size, color, align), {'type': 'LanguageChange', 'LanguageKey': key}]

def ui(name, comps, children=(), active=True):
    return node(name, comps, children, active=active)

def button(name, size, pos, label, amin=(0.5, 0.5), spr='Image/UI/Button', color=None, children=(), active=True, key=None):
    kids = [ui('Label', [rect(size, [0, 0])] + (ltext(key, 26) if key else [text(label, 26)]))] if label is not None or key else []
    return ui(name, [rect(size, pos, amin), image(spr, color), {'type': 'Button'}], kids + list(children), active)

C = 'Canvas/'
hud = ui('HUD', [rect([0, 0], [0, 0], (0, 0), (1, 1))], [
    ui('TimeText', [rect([240, 50], [0, -30], (0.5, 1)), text('00 : 00', 32)]),
    ui('WavePanel', [rect([260, 50], [0, -80], (0.5, 1))], [ui('WaveText', [rect([260, 50], [0, 0]), text('1 / 1', 30, '#f2d39b')])]),
    ui('BossPanel', [rect([420, 40], [0, -80], (0.5, 1))], [
        ui('BossHpBack', [rect([420, 28], [0, 0]), image('Image/UI/HpBarBack')]),
        ui('BossHpImage', [rect([420, 28], [0, 0]), image('Image/UI/HpBarFill', imageType=3, fillMethod=0, fillAmount=1)]),
        ui('BossHpText', [rect([420, 28], [0, 0]), text('', 22)])], active=False),
    ui('HpBack', [rect([300, 26], [170, -30], (0, 1)), image('Image/UI/HpBarBack')]),
    ui('HpFill', [rect([300, 26], [170, -30], (0, 1)), image('Image/UI/HpBarFill', imageType=3, fillMethod=0, fillAmount=1)]),
    ui('HpText', [rect([300, 26], [170, -30], (0, 1)), text('0 / 0', 22)]),
    ui('MpBack', [rect([300, 26], [170, -62], (0, 1)), image('Image/UI/HpBarBack')]),
    ui('MpFill', [rect([300, 26], [170, -62], (0, 1)), image('Image/UI/MpBarFill', imageType=3, fillMethod=0, fillAmount=0)]),
    ui('MpText', [rect([300, 26], [170, -62], (0, 1)), text('0 / 0', 22)]),
])
# World lane y to canvas y: 72 canvas units per world unit around the middle.
lane_buttons = [button('Lane%d' % k, [110, 110], [-70, 360 + LANE_Y[k] * 72], None, (1, 0), 'Image/UI/ButtonBlue',
                       children=[ui('Mark', [rect([50, 50], [0, 0]), image('Image/UI/LaneGo')])])
                for k in range(3)]
way_points = [ui('WayPoint%d' % k, [rect([130, 130], [-70, 360 + LANE_Y[k] * 72], (1, 0)),
                                    image('Image/UI/Circle', '#ffe06680', raycastTarget=False)], active=False)
              for k in range(3)]
skill_buttons = []
skill_points = []
for i in range(5):
    # Right of the middle, so that at 150 % UI scale the row still clears the buff button.
    x = -200 + i * 130
    skill_buttons.append(ui('Skill%d' % i, [rect([110, 110], [x, 70], (0.5, 0)), image('Image/UI/Button'),
                                           {'type': 'Button'},
                                           {'type': 'IteamUI', 'IteamImage': C + 'SkillButtons/Skill%d/Icon' % i,
                                            'IteanButton': C + 'SkillButtons/Skill%d' % i,
                                            'SkillLimitText': C + 'SkillButtons/Skill%d/Cost' % i,
                                            'shadowObj': C + 'SkillButtons/Skill%d/Shadow' % i}], [
        ui('Icon', [rect([80, 80], [0, 8]), image(None, raycastTarget=False)]),
        # Its colour is the display palette's MP colour, set by the slot (red while MP fall short).
        ui('Cost', [rect([100, 30], [0, -40]), dict(text('0', 22, '#4080e0', bold=True), outlineColor='#2b1a33')]),
        ui('Key', [rect([30, 30], [-40, 40]), text(str(i + 1), 18, '#cccccc')]),
        ui('Shadow', [rect([110, 110], [0, 0]), image('Image/UI/Panel', '#00000099', raycastTarget=False)], active=False)]))
    skill_points.append(ui('SkillPoint%d' % i, [rect([124, 124], [x, 70], (0.5, 0)),
                                               image('Image/UI/Circle', '#ffe06680', raycastTarget=False)], active=False))

buff = ui('BuffButton', [rect([140, 110], [100, 70], (0, 0)), image('Image/UI/Button', '#8a5cc8'), {'type': 'Button'}], [
    ui('BuffCostParticles', [rect([160, 130], [0, 0]), image('Image/UI/Circle', '#ffd86680', raycastTarget=False)], active=False),
    ui('BuffCostImage0', [rect([40, 40], [-40, 20]), image('Image/UI/Mp', raycastTarget=False)]),  # the draw costs MP
    ui('BuffCostImage1', [rect([120, 8], [0, -45]), image('Image/UI/Panel', raycastTarget=False)]),
    ui('Title', [rect([140, 30], [10, 25])] + ltext('Battle_buff', 22)),
    ui('BuffCostText', [rect([140, 40], [0, -15]), dict(text('0', 28, '#4080e0', bold=True), outlineColor='#2b1a33'),
                        {'type': 'PaletteColor', 'meaning': 'mp'}]),
    ui('BuffPanel', [rect([60, 30], [55, 50]), image('Image/UI/Panel', '#c83a3a', raycastTarget=False)],
       [ui('Count', [rect([60, 30], [0, 0]), text('+0', 20)])], active=False),
])

def panel(name, title_key, buttons, comps=(), active=False, title_pos=(0, 160), box=None):
    # A full-screen panel owns the input while it is shown; `box` (size) puts a backing behind its parts.
    backing = [ui('Box', [rect(box, [0, 20]),
                          image({'shape': 'roundedRect', 'color': '#2a2438f0', 'radius': 24,
                                 'outline': {'color': '#f2d39b', 'width': 3}}, '#ffffff', raycastTarget=False)])] if box else []
    return ui(name, [rect([0, 0], [0, 0], (0, 0), (1, 1)), image('Image/UI/Panel', '#000000b0'), {'type': 'Modal'}] + list(comps),
              backing + [ui('Title', [rect([800, 80], list(title_pos))] + ltext(title_key, 56, '#f2d39b'))] + buttons, active)

# A battle's statistics: BattleStatsView builds its table from these parts (a row of cells, a
# line, a title) when first shown, so the scene holds three small stubs instead of three tables.
def stats_cell(name, w, x, align=5):
    return ui(name, [rect([w, 26], [x, 0]), text('', 20, '#ffffff', align)])
write('Perfab/Battle/StatsParts', node('StatsParts', [rect([620, 480], [0, 0])], [
    ui('Row', [rect([600, 26], [0, 0])], [
        stats_cell('Name', 290, -150, 3), stats_cell('Casts', 90, 50), stats_cell('Damage', 120, 160),
        stats_cell('Kills', 90, 255), stats_cell('This', 150, 80), stats_cell('Best', 150, 230)]),
    ui('Line', [rect([600, 26], [0, 0]), text('', 18, '#ffffff', 3)]),
    ui('Title', [rect([600, 34], [0, 0]), text('', 26, '#f2d39b', 4)])]))

def stats_block(pos):
    return ui('Stats', [rect([620, 480], pos), {'type': 'BattleStatsView', 'parts': 'Perfab/Battle/StatsParts'}])

# The pause screen: the owned buffs, the volumes and give-up are added by its settings part; its
# statistics page covers them until its back button.
stats_page = ui('StatsPage', [rect([0, 0], [0, 0], (0, 0), (1, 1)), image('Image/UI/Panel', '#000000f0')], [
    ui('Box', [rect([700, 600], [0, 10]),
               image({'shape': 'roundedRect', 'color': '#2a2438f0', 'radius': 24,
                      'outline': {'color': '#f2d39b', 'width': 3}}, '#ffffff', raycastTarget=False)]),
    stats_block([0, 40]),
    button('StatsBack', [240, 60], [0, -250], None, key='Stats_back')], active=False)
setting = panel('SettingPanel', 'Battle_paused', [button('Resume', [300, 80], [340, 150], None, key='Battle_resume'),
                                                   button('StatsButton', [300, 56], [-310, -285], None, key='Stats_open'),
                                                   stats_page],
                title_pos=(0, 290))
skill_panel = panel('SkillPanel', 'Buff_choose',
                    [button('Option%d' % i, [300, 200], [-340 + 340 * i, -20], '') for i in range(3)],
                    [{'type': 'BuffChoicePanel', 'options': [C + 'SkillPanel/Option%d' % i for i in range(3)],
                      'optionTexts': [C + 'SkillPanel/Option%d/Label' % i for i in range(3)]}])
def coin_row(name, key, y, x=0):
    # A label of the text table and its number, side by side.
    return ui(name, [rect([580, 60], [x, y])], [
        ui('Label', [rect([340, 60], [-110, 0])] + ltext(key, 30, '#ffffff', 5)),
        ui('Value', [rect([220, 60], [180, 0]), text('0', 36, '#f2d39b', 3)])])

# The end panels' layout; their components (coins through the account service) are the game
# program's and are put on these objects when the scene loads, so the battle loads without them.
# Both end panels: what the battle paid on the left, its statistics on the right.
END_X, STATS_X = -320, 300
game_over = panel('GameOver', 'Battle_game_over', [
    coin_row('Reward', 'EndPanel_reward', 110, END_X),
    button('Relive', [280, 70], [END_X, 10], None, key='EndPanel_revive'),
    button('Retry', [280, 70], [END_X, -80], None, key='EndPanel_retry'),
    button('BackToStart', [280, 70], [END_X, -170], None, key='EndPanel_menu'),
    stats_block([STATS_X, -20])], box=[1250, 640], title_pos=(0, 270))
game_clear = panel('GameClear', 'Battle_clear', [
    # How well it went: three stars, tinted by the panel from the HP left.
    ui('Stars', [rect([180, 44], [END_X, 150])], [
        ui(f'Star{i + 1}', [rect([44, 44], [(i - 1) * 60, 0]), image('Image/UI/Star', '#ffffff40', raycastTarget=False)])
        for i in range(3)]),
    coin_row('ClearBonus', 'EndPanel_clear_bonus', 70, END_X),
    coin_row('FirstClear', 'EndPanel_first_clear', 5, END_X),
    button('BackToStart', [280, 70], [END_X, -130], None, key='EndPanel_menu'),
    stats_block([STATS_X, -20])], box=[1250, 640], title_pos=(0, 270))

# The wave and boss banner sits in the sky over the clock, where it hides no lane; it slides
# down from above the screen. A portrait stands in a round frame in the panels' style.
PORTRAIT_FRAME = {'shape': 'circle', 'color': '#2a2438f0', 'outline': {'color': '#f2d39b', 'width': 2}}
banner = ui('WaveBanner', [rect([560, 96], [0, -66], (0.5, 1)),
                           {'type': 'WaveView', 'WaveViewText': C + 'WaveManager/WaveBanner/Wave/Number',
                            'BossWave': C + 'WaveManager/WaveBanner/Boss/Picture',
                            'viewObjs': [C + 'WaveManager/WaveBanner/Wave', C + 'WaveManager/WaveBanner/Boss']}], [
    ui('Wave', [rect([560, 96], [0, 0]), image('Image/UI/Panel', raycastTarget=False)], [
        ui('Label', [rect([280, 90], [-70, 0]), text('WAVE', 50, '#f2d39b')]),
        ui('Number', [rect([140, 90], [130, 0]), text('1', 58, '#ffffff')])]),
    ui('Boss', [rect([560, 96], [0, 0]), image('Image/UI/Panel', '#ff8a8a', raycastTarget=False)], [
        ui('Label', [rect([280, 90], [-60, 0]), text('BOSS', 56, '#ff8080')]),
        ui('Picture', [rect([84, 84], [150, 0]), image(PORTRAIT_FRAME, raycastTarget=False)],
           [ui('Portrait', [rect([0, 0], [0, 0], (0, 0), (1, 1)), {'type': 'RawImage', 'raycastTarget': False}])])],
       active=False)],
    active=False)

canvas = node('Canvas', [{'type': 'RectTransform'}, {'type': 'Canvas', 'referenceResolution': [1280, 720]}], [
    # Layers placed over the field (damage numbers, lane buttons) keep in step with it at any UI scale.
    ui('DamageRoot', [dict(rect([0, 0], [0, 0], (0, 0), (1, 1)), followsUiScale=False)]),
    ui('DamageHolder', [rect([10, 10], [0, 0])]),
    hud,
    ui('WayPoints', [dict(rect([0, 0], [0, 0], (0, 0), (1, 1)), followsUiScale=False)], way_points),
    ui('LaneButtons', [dict(rect([0, 0], [0, 0], (0, 0), (1, 1)), followsUiScale=False)], lane_buttons),
    ui('SkillPoints', [rect([0, 0], [0, 0], (0, 0), (1, 1))], skill_points),
    ui('SkillButtons', [rect([0, 0], [0, 0], (0, 0), (1, 1))], skill_buttons),
    buff,
    button('PauseButton', [70, 70], [-50, -45], 'II', (1, 1)),
    button('SettingButton', [70, 70], [-130, -45], None, (1, 1),
           children=[ui('Icon', [rect([44, 44], [0, 0]), image('Image/UI/Gear', raycastTarget=False, preserveAspect=True)])]),
    # The battle speed: shows it, and a click (or the speed key, Tab) takes the next one.
    button('SpeedButton', [70, 70], [-210, -45], '1×', (1, 1)),
    ui('WaveManager', [rect([0, 0], [0, 0], (0, 0), (1, 1)), {'type': 'WaveManager', 'waveViewPerfab': C + 'WaveManager/WaveBanner'}], [banner]),
    skill_panel, setting, game_over, game_clear,
])

lanes = node('EnemyPoints', [], [node('EnemyPoint%d' % k, [], [node('EnemyFight', []), node('InvokedFight', [])],
                                      position=[ENEMY_X, LANE_Y[k], 0]) for k in range(3)])
players = node('PlayerPoints', [], [node('PlayerPoint%d' % k, [], position=[PLAYER_X, LANE_Y[k], 0]) for k in range(3)])
field = node('Field', [], [
    lanes, players,
    node('Finish', [box(1.0, 7.0)], tag='Finish', position=[5.4, 0.2, 0]),
    node('Player', [{'type': 'Stetas', 'stetasType': 0}, {'type': 'Player', 'animationType': 0}], position=[PLAYER_X, 0, 0]),
])
pools = node('Pools', [], [node('iteamGround_Player', []), node('iteamGround_Enemy', []), node('iteamGround_Boss', [], active=False),
                           node('EnemyPerfab', [], active=False), node('BossTran', [])])
gpm = node('GamePlayManager', [
    {'type': 'GamePlayManager', 'Rect': 'Canvas/DamageRoot', 'infoPanel': 'GamePlayManager', 'skillPanel': C + 'SkillPanel',
     'player': 'Field/Player', 'enemyCreateFloat': 1, 'BossTran': 'Pools/BossTran',
     'iteamGround_Player': 'Pools/iteamGround_Player', 'iteamGround_Enemy': 'Pools/iteamGround_Enemy',
     'iteamGround_Boss': 'Pools/iteamGround_Boss', 'enemyPerfabTran': 'Pools/EnemyPerfab',
     'EnemyPoints': ['Field/EnemyPoints/EnemyPoint%d' % k for k in range(3)],
     'PlayerPoints': ['Field/PlayerPoints/PlayerPoint%d' % k for k in range(3)],
     'PlayerButtons': [C + 'LaneButtons/Lane%d' % k for k in range(3)],
     'PlayerButtonImages': [C + 'LaneButtons/Lane%d' % k for k in range(3)],
     'SkillButtonLists': [C + 'SkillButtons/Skill%d' % i for i in range(5)],
     'wayPoint': [C + 'WayPoints/WayPoint%d' % k for k in range(3)],
     'skillPoint': [C + 'SkillPoints/SkillPoint%d' % i for i in range(5)],
     'GetBuffMax': 3, 'BuffButton': C + 'BuffButton', 'BuffPanel': C + 'BuffButton/BuffPanel',
     'BuffCostText': C + 'BuffButton/BuffCostText', 'BuffCostParticles': C + 'BuffButton/BuffCostParticles',
     'BuffCostImage': [C + 'BuffButton/BuffCostImage0', C + 'BuffButton/BuffCostImage1'],
     'colors': ['#ffffff', '#808080'], 'damageManager': 'GamePlayManager',
     'particleSet': {'Hit_player_01': 'Perfab/Effect/Hit_player_01'},
     'waveManager': C + 'WaveManager', 'GameOver': C + 'GameOver', 'GameClear': C + 'GameClear',
     'SettingPanel': C + 'SettingPanel'},
    {'type': 'InfoPanel', 'TimeText': C + 'HUD/TimeText', 'WaveText': C + 'HUD/WavePanel/WaveText',
     'PlayerHpImage': C + 'HUD/HpFill', 'PlayerHpText': C + 'HUD/HpText', 'PlayerMpImage': C + 'HUD/MpFill',
     'PlayerMpText': C + 'HUD/MpText', 'BossHpImage': C + 'HUD/BossPanel/BossHpImage', 'BossHpText': C + 'HUD/BossPanel/BossHpText'},
    {'type': 'DamageManager', 'damageMonoTran': C + 'DamageHolder', 'textObj': 'DamageTextTemplate'},
    {'type': 'BattleKeys', 'pausePanel': C + 'SettingPanel', 'speedButton': C + 'SpeedButton',
     'speedText': C + 'SpeedButton/Label'},
    {'type': 'MouseManager'},
    {'type': 'BattleButtons', 'pauseButton': C + 'PauseButton', 'settingButton': C + 'SettingButton',
     'resumeButton': C + 'SettingPanel/Resume',
     'statsButton': C + 'SettingPanel/StatsButton', 'statsBackButton': C + 'SettingPanel/StatsPage/StatsBack',
     'statsPage': C + 'SettingPanel/StatsPage',
     'backButtons': []},
])
# Damage numbers read on any backdrop: large, bold, with a dark outline.
damage_text = node('DamageTextTemplate', [rect([170, 54], [0, 0], (0, 0)),
                                          dict(text('0', 38, '#fff4b0'), bold=True, outlineColor='#2a1200e6'),
                                          {'type': 'DamageText', 'fadeSeconds': 0.6}],
                   active=False)
scene = {'name': 'GamePlay', 'roots': [
    node('Main Camera', [{'type': 'Camera', 'orthographicSize': 5, 'backgroundColor': '#1b1d24'}], tag='MainCamera', position=[0, 0, -10]),
    node('Background', [sprite('Image/Battle/Background', [17.8, 10], -10)]),
    # The lanes' edges, drawn only in high contrast (the palette's lane colour is clear otherwise).
    node('LaneEdges', [], [node('Edge%d' % i, [sprite({'shape': 'roundedRect', 'color': '#ffffff'}, [17.8, 0.06], -9),
                                                {'type': 'PaletteColor', 'meaning': 'lane'}],
                                position=[0, LANE_Y[i // 2] + (0.94 if i % 2 == 0 else -0.94), 0]) for i in range(6)]),
    field, pools, canvas, gpm, damage_text]}
write('Scenes/GamePlay', scene)
print('content written')
