using System.Globalization;
using QueltEngine;
using QueltGame;

// The level select (screen 2): ten levels a page in five columns and two
// rows, each with its rating mark, the locked ones disabled; the page dots
// with the sliding marker and the page number; the arrows and the swipe that
// turn pages; the back button. Choosing a level sets the current level and
// loads the scene of its level-order entry.
public partial class MainMenu
{
    const int kLevelGridColumns = 5;
    // Page dots are this many pixels apart at either scale.
    const int kPageDotSpacing = 20;
    const int kPageNumberHeight = 24;
    // A drag of this many screen pixels turns one page, at either scale.
    const int kSwipePixels = 60;
    // pageRequest values.
    const int kPageRequestNext = 0;
    const int kPageRequestPrevious = 1;
    const int kPageRequestNone = 2;

    partial void DrawLevelSelect()
    {
        int s = guiScale;
        labelStyle.alignment = TextAnchor.MiddleCenter;
        GUI.Label(new Rect((screenWidth - 300 * s) / 2, 10 * s, 300 * s, 40 * s), GameLiterals.LevelSelectTitle,
                  labelStyle);
        labelStyle.alignment = TextAnchor.MiddleRight;
        // Between the title and the grid.
        DrawUnopenedLevel(new Rect((screenWidth - 400 * s) / 2, 55 * s, 400 * s, 40 * s), unopenedLevel,
                          TextAnchor.MiddleCenter);

        pageScroll += (float)((-(double)page - pageScroll) / 12);

        if (GUI.Button(backButtonRect, "", backButtonStyle))
            BackToMainScreen();

        DrawLevelGrid();
        DrawPageIndicator();

        GUI.enabled = page > 0;
        if (GUI.Button(new Rect(0, (screenHeight - 50 * s) / 2, 50 * s, 50 * s), "", previousPageButtonStyle))
        {
            PlayClickSound();
            pageRequest = kPageRequestPrevious;
        }
        GUI.enabled = page < LastPage();
        if (GUI.Button(new Rect(screenWidth - 50 * s, (screenHeight - 50 * s) / 2, 50 * s, 50 * s), "",
                       nextPageButtonStyle))
        {
            PlayClickSound();
            pageRequest = kPageRequestNext;
        }
        GUI.enabled = true;

        // A request turns one page, never past either end.
        if (pageRequest == kPageRequestNext)
        {
            pageRequest = kPageRequestNone;
            if (page < LastPage())
                page += 1;
        }
        if (pageRequest == kPageRequestPrevious)
        {
            pageRequest = kPageRequestNone;
            if (page > 0)
                page -= 1;
        }

        DetectPageSwipe();
    }

    // The current page's levels; the levels past the last leave their places empty.
    void DrawLevelGrid()
    {
        int s = guiScale;
        int column = 0;
        int row = 0;
        for (int k = 0; k < levelsPerPage; k++)
        {
            int level = page * levelsPerPage + k;
            if (level < levelCount)
            {
                int x = gridX + column * gridStepX;
                int y = gridY + row * gridStepY;
                bool locked = level > highestUnlocked;
                if (locked)
                    GUI.enabled = false;
                if (GUI.Button(new Rect(x, y, gridButtonWidth, gridButtonHeight),
                               (level + 1).ToString(CultureInfo.InvariantCulture), levelButtonStyle))
                    ChooseLevel(level);
                if (locked)
                    GUI.enabled = true;
                // Locked levels show their mark too. The start keeps the
                // ratings within the marks.
                DrawImage(new Rect(x, y + 44 * s, 51 * s, 15 * s), ratingTextures[ratings[level]]);
            }
            column += 1;
            if (column == kLevelGridColumns)
            {
                row += 1;
                column = 0;
            }
        }
    }

    // A dot for each page, the marker easing to the current one, and the
    // page's number above the marker.
    void DrawPageIndicator()
    {
        if (pageDotTexture == null)
            return;
        int dotWidth = pageDotTexture.width;
        int dotHeight = pageDotTexture.height;
        int firstDotX = screenWidth / 2 - kPageDotSpacing * (pageCount / 2);
        for (int k = 0; k < pageCount; k++)
            DrawImage(new Rect(firstDotX + kPageDotSpacing * k, pageIndicatorY, dotWidth, dotHeight),
                      pageDotTexture);
        float pageMarkerX = (float)(firstDotX - (double)kPageDotSpacing * pageScroll);
        DrawImage(new Rect(pageMarkerX, pageIndicatorY, dotWidth, dotHeight), pageMarkerTexture);
        // A square at the GUI scale centred over the marker: the large screen
        // draws the number in the large font, wider and higher than the dot.
        int numberSize = kPageNumberHeight * guiScale;
        GUI.Label(new Rect((float)(pageMarkerX + (dotWidth - numberSize) / 2.0), pageIndicatorY - numberSize,
                           numberSize, numberSize),
                  (page + 1).ToString(CultureInfo.InvariantCulture), pageNumberStyle);
    }

    int LastPage()
    {
        return levelCount / levelsPerPage - 1;
    }

    // The current level is set before its scene loads. A level whose scene
    // the data lacks, or cannot load, is refused with an error, and the menu
    // stays as it was; one whose data turns out unreadable while it loads
    // brings the level select back (ReturnFromRefusedLevel). Either way the
    // level select says that the level could not be opened.
    void ChooseLevel(int level)
    {
        unopenedLevel = -1;
        string scene = BallController.levelOrder[level].ToString(CultureInfo.InvariantCulture);
        if (!Application.CanStreamedLevelBeLoaded(scene))
        {
            Debug.LogError("Level " + (level + 1).ToString(CultureInfo.InvariantCulture) +
                           " cannot be played: its scene \"" + scene + "\" is not in the game's data.");
            unopenedLevel = level;
            return;
        }
        PlayClickSound();
        Application.LoadLevel(scene);
        // A scene the data lists but is known not to load (its file is
        // missing or was found unreadable) is refused by the engine with its
        // error: the level select stays.
        if (!Application.isLoadingLevel)
        {
            unopenedLevel = level;
            return;
        }
        screen = 1;
        levelBeforeChoice = BallController.currentLevel;
        BallController.currentLevel = level;
    }

    // The chosen level's load ended without replacing the menu: the level
    // select again, saying so, with the level current before the choice.
    void ReturnFromRefusedLevel()
    {
        screen = 2;
        unopenedLevel = BallController.currentLevel;
        BallController.currentLevel = levelBeforeChoice;
    }

    // Touch 0 dragged kSwipePixels to the left asks for the next page, to the
    // right for the previous one; a long drag asks again after every
    // kSwipePixels. The request is applied by the next pass, so this runs
    // only at the end of the level select's passes: a run in between (as a
    // per-frame update) would see the drag's distance start again from zero
    // and drop the request.
    void DetectPageSwipe()
    {
        if (Input.touchCount <= 0)
            return;
        Touch touch = Input.GetTouch(0);
        if (touch.phase == TouchPhase.Began)
        {
            touchStartX = (int)touch.position.x;
            touchStartY = (int)touch.position.y;
            touchY = touchStartY;
        }
        if (touch.phase == TouchPhase.Moved)
        {
            touchX = (int)touch.position.x;
            touchY = (int)touch.position.y;
            int distance = touchStartX - touchX;
            if (distance >= kSwipePixels)
            {
                pageRequest = kPageRequestNext;
                touchStartX = touchX;
            }
            else if (distance <= -kSwipePixels)
            {
                pageRequest = kPageRequestPrevious;
                touchStartX = touchX;
            }
            else
            {
                pageRequest = kPageRequestNone;
            }
        }
    }
}
