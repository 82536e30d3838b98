<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>Wordlark</name>
    <message>
        <source>Microphone access denied</source>
        <translation>Mikrofonzugriff verweigert</translation>
    </message>
    <message>
        <source>Microphone unavailable</source>
        <translation>Mikrofon nicht verfügbar</translation>
    </message>
    <message>
        <source>Transcription Error</source>
        <translation>Transkriptionsfehler</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Microphone disconnected</source>
        <translation>Mikrofon getrennt</translation>
    </message>
    <message>
        <source>Hold down %1 to transcribe</source>
        <translation>Zum Transkribieren %1 gedrückt halten</translation>
    </message>
    <message>
        <source>Listening…</source>
        <translation>Hört zu…</translation>
    </message>
    <message>
        <source>Transcribing…</source>
        <translation>Transkribiert…</translation>
    </message>
    <message>
        <source>Speech model failed to load</source>
        <translation>Sprachmodell konnte nicht geladen werden</translation>
    </message>
    <message>
        <source>Loading model…</source>
        <translation>Modell wird geladen…</translation>
    </message>
    <message>
        <source>Couldn’t load the speech model</source>
        <translation>Das Sprachmodell konnte nicht geladen werden</translation>
    </message>
    <message>
        <source>Wordlark requires an x86-64 processor with %1</source>
        <translation>Wordlark benötigt einen x86-64-Prozessor mit %1</translation>
    </message>
    <message>
        <source>Wordlark transcribes speech on this computer with its own engine, which needs an x86-64 processor with %1. It can’t run under emulation or on an older processor.</source>
        <translation>Wordlark transkribiert Sprache auf diesem Computer mit einer eigenen Engine, die einen x86-64-Prozessor mit %1 braucht. Unter Emulation oder auf einem älteren Prozessor läuft sie nicht.</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Auto-detect</source>
        <translation>Automatisch erkennen</translation>
    </message>
    <message>
        <source>English</source>
        <translation>Englisch</translation>
    </message>
    <message>
        <source>Spanish</source>
        <translation>Spanisch</translation>
    </message>
    <message>
        <source>French</source>
        <translation>Französisch</translation>
    </message>
    <message>
        <source>German</source>
        <translation>Deutsch</translation>
    </message>
    <message>
        <source>Portuguese</source>
        <translation>Portugiesisch</translation>
    </message>
    <message>
        <source>Italian</source>
        <translation>Italienisch</translation>
    </message>
    <message>
        <source>Japanese</source>
        <translation>Japanisch</translation>
    </message>
    <message>
        <source>Chinese</source>
        <translation>Chinesisch</translation>
    </message>
    <message>
        <source>Korean</source>
        <translation>Koreanisch</translation>
    </message>
    <message>
        <source>Dutch</source>
        <translation>Niederländisch</translation>
    </message>
    <message>
        <source>Russian</source>
        <translation>Russisch</translation>
    </message>
    <message>
        <source>Microphone access needed. Click to enable.</source>
        <translation>Mikrofonzugriff nötig. Zum Aktivieren klicken.</translation>
    </message>
    <message>
        <source>Input Monitoring needed. Click to enable.</source>
        <translation>Tastaturüberwachung nötig. Zum Aktivieren klicken.</translation>
    </message>
    <message>
        <source>Microphone unavailable on this Mac.</source>
        <translation>Auf diesem Computer ist kein Mikrofon verfügbar.</translation>
    </message>
    <message>
        <source>Finish Setup…</source>
        <translation>Einrichtung abschließen…</translation>
    </message>
    <message>
        <source>Microphone</source>
        <translation>Mikrofon</translation>
    </message>
    <message>
        <source>System Default (%1)</source>
        <translation>Systemstandard (%1)</translation>
    </message>
    <message>
        <source>System Default</source>
        <translation>Systemstandard</translation>
    </message>
    <message>
        <source>Copy Last Transcription</source>
        <translation>Letzte Transkription kopieren</translation>
    </message>
    <message>
        <source>Transcribe audio/video file…</source>
        <translation>Audio-/Videodatei transkribieren…</translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation>Nach Aktualisierungen suchen…</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>Einstellungen…</translation>
    </message>
    <message>
        <source>About…</source>
        <translation>Über Wordlark…</translation>
    </message>
    <message>
        <source>Right Option (⌥)</source>
        <translation>Alt rechts</translation>
    </message>
    <message>
        <source>Left Option (⌥)</source>
        <translation>Alt links</translation>
    </message>
    <message>
        <source>Right Command (⌘)</source>
        <translation>Super rechts</translation>
    </message>
    <message>
        <source>Left Command (⌘)</source>
        <translation>Super links</translation>
    </message>
    <message>
        <source>Right Shift (⇧)</source>
        <translation>Umschalt rechts (⇧)</translation>
    </message>
    <message>
        <source>Left Shift (⇧)</source>
        <translation>Umschalt links (⇧)</translation>
    </message>
    <message>
        <source>Right Control (⌃)</source>
        <translation>Strg rechts</translation>
    </message>
    <message>
        <source>Left Control (⌃)</source>
        <translation>Strg links</translation>
    </message>
    <message>
        <source>Fn (Globe)</source>
        <translation>Fn</translation>
    </message>
    <message>
        <source>This key is AltGr in your keyboard layout: it types characters such as @ and €. Choose another key, such as Right Control, so that typing them never starts a recording.</source>
        <translation>Diese Taste ist in Ihrer Tastaturbelegung AltGr: Mit ihr tippen Sie Zeichen wie @ und €. Wählen Sie eine andere Taste, etwa Strg rechts, damit diese Zeichen nie eine Aufnahme starten.</translation>
    </message>
    <message>
        <source>When you release this key, your desktop may open its launcher or overview.</source>
        <translation>Wenn Sie diese Taste loslassen, öffnet Ihre Arbeitsumgebung möglicherweise ihren Starter oder ihre Übersicht.</translation>
    </message>
    <message>
        <source>Wordlark Setup</source>
        <translation>Wordlark einrichten</translation>
    </message>
    <message>
        <source>Welcome to Wordlark</source>
        <translation>Willkommen bei Wordlark</translation>
    </message>
    <message>
        <source>Let’s get everything set up. This only takes a minute.</source>
        <translation>Richten wir alles ein. Das dauert nur eine Minute.</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Weiter</translation>
    </message>
    <message>
        <source>Download the speech model first</source>
        <translation>Laden Sie zuerst das Sprachmodell herunter</translation>
    </message>
    <message>
        <source>Download Speech Model</source>
        <translation>Sprachmodell herunterladen</translation>
    </message>
    <message>
        <source>One-time download of the Whisper speech model (~500 MB). Enables on-device transcription. Your audio never leaves your Mac.</source>
        <translation>Einmaliger Download des Whisper-Sprachmodells (~488 MB). Ermöglicht die Transkription auf dem Gerät. Ihre Aufnahmen verlassen Ihren Computer nie.</translation>
    </message>
    <message>
        <source>Microphone Access</source>
        <translation>Mikrofonzugriff</translation>
    </message>
    <message>
        <source>Used to capture your voice for transcription. You can grant this now or later.</source>
        <translation>Wird benötigt, um Ihre Stimme für die Transkription aufzunehmen. Sie können den Zugriff jetzt oder später erlauben.</translation>
    </message>
    <message>
        <source>Input Monitoring</source>
        <translation>Tastaturüberwachung</translation>
    </message>
    <message>
        <source>Optional. Required for live dictation via the global hotkey. File transcription still works without it.</source>
        <translation>Optional. Nötig für das Live-Diktat über die globale Taste. Dateien lassen sich auch ohne transkribieren.</translation>
    </message>
    <message>
        <source>Accessibility</source>
        <translation>Barrierefreiheit</translation>
    </message>
    <message>
        <source>Optional. By default, Wordlark copies transcriptions to your clipboard. Enabling Accessibility lets it insert text directly into other apps for users who have difficulty typing on a keyboard.</source>
        <translation>Optional. Standardmäßig kopiert Wordlark Transkriptionen in die Zwischenablage. Mit Barrierefreiheit fügt es Text direkt in andere Anwendungen ein – hilfreich für alle, denen das Tippen schwerfällt.</translation>
    </message>
    <message>
        <source>Toggle Wordlark on in System Settings, then click the button below.</source>
        <translation>Erlauben Sie Wordlark wie auf der Hilfeseite beschrieben und klicken Sie dann auf die Schaltfläche unten.</translation>
    </message>
    <message>
        <source>I’ve enabled it</source>
        <translation>Ich habe es aktiviert</translation>
    </message>
    <message>
        <source>Reopen System Settings</source>
        <translation>Hilfeseite erneut öffnen</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Aktivieren</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Herunterladen</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Erneut versuchen</translation>
    </message>
    <message>
        <source>Preparing model for first use</source>
        <translation>Modell wird für die erste Verwendung vorbereitet</translation>
    </message>
    <message>
        <source>This is a one-time process.</source>
        <translation>Das geschieht nur einmal.</translation>
    </message>
    <message>
        <source>The speech model couldn’t be loaded.</source>
        <translation>Das Sprachmodell konnte nicht geladen werden.</translation>
    </message>
    <message>
        <source>You’re all set!</source>
        <translation>Alles bereit!</translation>
    </message>
    <message>
        <source>Wordlark is ready to use.</source>
        <translation>Wordlark ist einsatzbereit.</translation>
    </message>
    <message>
        <source>Live dictation needs Input Monitoring. You can still transcribe audio or video files from the menu bar, and the wizard will re-open the next time you launch Wordlark.</source>
        <translation>Das Live-Diktat braucht die Tastaturüberwachung. Audio- und Videodateien können Sie weiterhin über das Symbol im Systembereich transkribieren; der Assistent öffnet sich beim nächsten Start von Wordlark erneut.</translation>
    </message>
    <message>
        <source>Microphone access is required for dictation. You can still transcribe audio or video files from the menu bar, and the wizard will re-open the next time you launch Wordlark.</source>
        <translation>Für das Diktat ist Mikrofonzugriff nötig. Audio- und Videodateien können Sie weiterhin über das Symbol im Systembereich transkribieren; der Assistent öffnet sich beim nächsten Start von Wordlark erneut.</translation>
    </message>
    <message>
        <source>**Speak** while holding the key down</source>
        <translation>**Sprechen** Sie, während Sie die Taste halten</translation>
    </message>
    <message>
        <source>**Release** the key to insert text</source>
        <translation>**Lassen** Sie die Taste los, um den Text einzufügen</translation>
    </message>
    <message>
        <source>Press **⌘V** to paste text in</source>
        <translation>Drücken Sie **Strg+V**, um den Text einzufügen (**Strg+Umschalt+V** im Terminal)</translation>
    </message>
    <message>
        <source>Try it</source>
        <translation>Ausprobieren</translation>
    </message>
    <message>
        <source>Your transcribed text will appear here…</source>
        <translation>Ihr transkribierter Text erscheint hier…</translation>
    </message>
    <message>
        <source>Start Wordlark at login</source>
        <translation>Wordlark bei der Anmeldung starten</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>The closer to the mic you are, the better.</source>
        <translation>Je näher Sie am Mikrofon sind, desto besser.</translation>
    </message>
    <message>
        <source>Background noise can affect output quality.</source>
        <translation>Hintergrundgeräusche können das Ergebnis verschlechtern.</translation>
    </message>
    <message>
        <source>Speak naturally. There’s no need to slow down.</source>
        <translation>Sprechen Sie natürlich. Sie müssen nicht langsamer reden.</translation>
    </message>
    <message>
        <source>Pause briefly before releasing the hotkey.</source>
        <translation>Halten Sie kurz inne, bevor Sie die Taste loslassen.</translation>
    </message>
    <message>
        <source>Short pauses help produce natural punctuation.</source>
        <translation>Kurze Pausen sorgen für natürliche Satzzeichen.</translation>
    </message>
    <message>
        <source>A quality microphone makes a real difference.</source>
        <translation>Ein gutes Mikrofon macht einen großen Unterschied.</translation>
    </message>
    <message>
        <source>Avoid typing or rustling while you dictate.</source>
        <translation>Vermeiden Sie Tippen und Rascheln beim Diktieren.</translation>
    </message>
    <message>
        <source>Turn off fans or music for cleaner audio.</source>
        <translation>Schalten Sie Ventilatoren und Musik für klareren Ton aus.</translation>
    </message>
    <message>
        <source>Don’t let your volume trail off at the end.</source>
        <translation>Werden Sie zum Ende hin nicht leiser.</translation>
    </message>
    <message>
        <source>Keep a consistent distance from the mic.</source>
        <translation>Halten Sie einen gleichbleibenden Abstand zum Mikrofon.</translation>
    </message>
    <message>
        <source>Pause instead of saying ‘um’ or ‘uh’.</source>
        <translation>Machen Sie eine Pause, statt „äh“ oder „ähm“ zu sagen.</translation>
    </message>
    <message>
        <source>Headphones with a mic cut out most room noise.</source>
        <translation>Ein Headset hält die meisten Raumgeräusche fern.</translation>
    </message>
    <message>
        <source>**Hold** the %1 key down</source>
        <translation>**Halten** Sie die Taste %1 gedrückt</translation>
    </message>
    <message>
        <source>The file could not be found.</source>
        <translation>Die Datei wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>You don’t have permission to read the file.</source>
        <translation>Sie haben keine Berechtigung, die Datei zu lesen.</translation>
    </message>
    <message>
        <source>The file could not be opened.</source>
        <translation>Die Datei konnte nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>There is not enough memory to decode the file.</source>
        <translation>Zum Dekodieren der Datei reicht der Speicher nicht.</translation>
    </message>
    <message>
        <source>The audio in the file is damaged and could not be decoded.</source>
        <translation>Der Ton in der Datei ist beschädigt und konnte nicht dekodiert werden.</translation>
    </message>
    <message>
        <source>The audio in the file is in a format that cannot be decoded.</source>
        <translation>Der Ton in der Datei liegt in einem Format vor, das nicht dekodiert werden kann.</translation>
    </message>
    <message numerus="yes">
        <source>The file is too long to transcribe: it holds more than %n second(s) of audio.</source>
        <translation>
            <numerusform>Die Datei ist zu lang zum Transkribieren: Sie enthält mehr als %n Sekunde Ton.</numerusform>
            <numerusform>Die Datei ist zu lang zum Transkribieren: Sie enthält mehr als %n Sekunden Ton.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The file is too long to transcribe: it holds more than %n hour(s) of audio.</source>
        <translation>
            <numerusform>Die Datei ist zu lang zum Transkribieren: Sie enthält mehr als %n Stunde Ton.</numerusform>
            <numerusform>Die Datei ist zu lang zum Transkribieren: Sie enthält mehr als %n Stunden Ton.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The file is too long to transcribe: it holds more than %n minute(s) of audio.</source>
        <translation>
            <numerusform>Die Datei ist zu lang zum Transkribieren: Sie enthält mehr als %n Minute Ton.</numerusform>
            <numerusform>Die Datei ist zu lang zum Transkribieren: Sie enthält mehr als %n Minuten Ton.</numerusform>
        </translation>
    </message>
    <message>
        <source>Decoding was cancelled.</source>
        <translation>Das Dekodieren wurde abgebrochen.</translation>
    </message>
    <message>
        <source>The file is not a supported audio or video file, or it is damaged.</source>
        <translation>Die Datei ist keine unterstützte Audio- oder Videodatei oder sie ist beschädigt.</translation>
    </message>
    <message>
        <source>No audio track found in video file.</source>
        <translation>Die Videodatei enthält keine Tonspur.</translation>
    </message>
    <message>
        <source>No audio found in the file.</source>
        <translation>Die Datei enthält keinen Ton.</translation>
    </message>
    <message>
        <source>The file is damaged: reading it does not come to an end.</source>
        <translation>Die Datei ist beschädigt: Das Lesen kommt an kein Ende.</translation>
    </message>
    <message>
        <source>The file could not be read.</source>
        <translation>Die Datei konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>Version %1 (%2)</source>
        <translation>Version %1 (%2)</translation>
    </message>
    <message numerus="yes">
        <source>You’ve transcribed %n sec of speech.</source>
        <translation>
            <numerusform>Sie haben %n Sekunde Sprache transkribiert.</numerusform>
            <numerusform>Sie haben %n Sekunden Sprache transkribiert.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>You’ve transcribed %n min of speech.</source>
        <translation>
            <numerusform>Sie haben %n Minute Sprache transkribiert.</numerusform>
            <numerusform>Sie haben %n Minuten Sprache transkribiert.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>You’ve transcribed %n hr %1 min of speech.</source>
        <translation>
            <numerusform>Sie haben %n Std. %1 Min. Sprache transkribiert.</numerusform>
            <numerusform>Sie haben %n Std. %1 Min. Sprache transkribiert.</numerusform>
        </translation>
    </message>
    <message>
        <source>Hold a key, speak, and your words appear.</source>
        <translation>Taste halten, sprechen – und Ihre Worte erscheinen.</translation>
    </message>
    <message>
        <source>No accounts. No subscriptions. No telemetry.</source>
        <translation>Keine Konten. Keine Abos. Keine Telemetrie.</translation>
    </message>
    <message>
        <source>100% on-device transcriptions.</source>
        <translation>Transkription zu 100 % auf dem Gerät.</translation>
    </message>
    <message>
        <source>Released under the %1.</source>
        <translation>Veröffentlicht unter der %1.</translation>
    </message>
    <message>
        <source>Speech model: Whisper small by OpenAI (MIT License), in the ggml format of the public model hub.</source>
        <translation>Sprachmodell: Whisper small von OpenAI (MIT-Lizenz), im ggml-Format des öffentlichen Modell-Hubs.</translation>
    </message>
    <message>
        <source>Built with Qt, FFmpeg, ICU, libcurl, PulseAudio and nlohmann/json.</source>
        <translation>Gebaut mit Qt, FFmpeg, ICU, libcurl, PulseAudio und nlohmann/json.</translation>
    </message>
    <message>
        <source>Copied to clipboard</source>
        <translation>In die Zwischenablage kopiert</translation>
    </message>
    <message>
        <source>The desktop didn’t let Wordlark use the clipboard. Use “Copy Last Transcription” in the menu.</source>
        <translation>Die Arbeitsumgebung hat Wordlark die Zwischenablage nicht überlassen. Nutzen Sie „Letzte Transkription kopieren“ im Menü.</translation>
    </message>
    <message>
        <source>Copied · press ⌘V to paste</source>
        <translation>Kopiert · Strg+V zum Einfügen (Strg+Umschalt+V im Terminal)</translation>
    </message>
    <message>
        <source>Didn’t catch that</source>
        <translation>Nicht verstanden</translation>
    </message>
    <message>
        <source>Left side</source>
        <translation>Linke Seite</translation>
    </message>
    <message>
        <source>Function keys</source>
        <translation>Funktionstasten</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Andere</translation>
    </message>
    <message>
        <source>Insert text at cursor</source>
        <translation>Text am Cursor einfügen</translation>
    </message>
    <message>
        <source>Copy text to clipboard</source>
        <translation>Text in die Zwischenablage kopieren</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>Hell</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Dunkel</translation>
    </message>
    <message>
        <source>System</source>
        <translation>System</translation>
    </message>
    <message>
        <source>Inverse of System</source>
        <translation>Umkehrung des Systems</translation>
    </message>
    <message>
        <source>Top Left</source>
        <translation>Oben links</translation>
    </message>
    <message>
        <source>Top Center</source>
        <translation>Oben Mitte</translation>
    </message>
    <message>
        <source>Top Right</source>
        <translation>Oben rechts</translation>
    </message>
    <message>
        <source>Center</source>
        <translation>Mitte</translation>
    </message>
    <message>
        <source>Bottom Left</source>
        <translation>Unten links</translation>
    </message>
    <message>
        <source>Bottom Center</source>
        <translation>Unten Mitte</translation>
    </message>
    <message>
        <source>Bottom Right</source>
        <translation>Unten rechts</translation>
    </message>
    <message>
        <source>%1 ms</source>
        <translation>%1 ms</translation>
    </message>
    <message>
        <source>Wordlark Settings</source>
        <translation>Wordlark-Einstellungen</translation>
    </message>
    <message>
        <source>Hotkey</source>
        <translation>Taste</translation>
    </message>
    <message>
        <source>Hold this key down to talk, then release to transcribe</source>
        <translation>Halten Sie diese Taste beim Sprechen gedrückt und lassen Sie sie zum Transkribieren los</translation>
    </message>
    <message>
        <source>Grace period</source>
        <translation>Wartezeit</translation>
    </message>
    <message>
        <source>Waits before listening to prevent accidental activation</source>
        <translation>Wartet vor dem Zuhören, um versehentliches Auslösen zu verhindern</translation>
    </message>
    <message>
        <source>Double-tap to latch</source>
        <translation>Doppeltippen zum Festhalten</translation>
    </message>
    <message>
        <source>Press the hotkey twice within one second to keep recording after you release the key. Press the hotkey again to stop, or Esc to cancel.</source>
        <translation>Drücken Sie die Taste zweimal innerhalb einer Sekunde, damit die Aufnahme nach dem Loslassen weiterläuft. Drücken Sie die Taste erneut zum Beenden oder Esc zum Abbrechen.</translation>
    </message>
    <message>
        <source>You may need to set “Press Globe key to” → “Do Nothing” in System Settings → Keyboard.</source>
        <translation>Viele Tastaturen verarbeiten Fn selbst und melden sie dem Computer nie. Wenn das Halten nichts bewirkt, wählen Sie eine andere Taste.</translation>
    </message>
    <message>
        <source>Some function keys may conflict with system shortcuts. You may need to enable “Use F1, F2, etc. as standard function keys” in System Settings → Keyboard.</source>
        <translation>Manche Funktionstasten können mit Tastenkürzeln Ihrer Arbeitsumgebung kollidieren.</translation>
    </message>
    <message>
        <source>Output</source>
        <translation>Ausgabe</translation>
    </message>
    <message>
        <source>Output mode</source>
        <translation>Ausgabeart</translation>
    </message>
    <message>
        <source>What to do with the transcribed text</source>
        <translation>Was mit dem transkribierten Text geschieht</translation>
    </message>
    <message>
        <source>Smart insertion</source>
        <translation>Intelligentes Einfügen</translation>
    </message>
    <message>
        <source>Adjusts capitalization and spacing to fit the text around your cursor. May not work in some apps, like terminals and code editors.</source>
        <translation>Passt Groß-/Kleinschreibung und Leerzeichen an den Text um den Cursor an. Funktioniert in manchen Anwendungen nicht, etwa in Terminals und Code-Editoren.</translation>
    </message>
    <message>
        <source>Transcribe file shortcut</source>
        <translation>Tastenkürzel für Datei-Transkription</translation>
    </message>
    <message>
        <source>Opens the Transcribe Audio/Video File dialog from anywhere</source>
        <translation>Öffnet das Fenster „Audio-/Videodatei transkribieren“ von überall</translation>
    </message>
    <message>
        <source>Show “Copy Last Transcription” in menu</source>
        <translation>„Letzte Transkription kopieren“ im Menü zeigen</translation>
    </message>
    <message>
        <source>Enable sounds</source>
        <translation>Töne abspielen</translation>
    </message>
    <message>
        <source>Automatically start at login</source>
        <translation>Bei der Anmeldung automatisch starten</translation>
    </message>
    <message>
        <source>Sync</source>
        <translation>Abgleich</translation>
    </message>
    <message>
        <source>Sync settings via iCloud</source>
        <translation>Einstellungen über einen synchronisierten Ordner abgleichen</translation>
    </message>
    <message>
        <source>Keeps your preferences in sync across devices signed into the same Apple ID.</source>
        <translation>Hält Ihre Einstellungen auf allen Computern gleich, die den synchronisierten Ordner teilen.</translation>
    </message>
    <message>
        <source>Synced folder</source>
        <translation>Synchronisierter Ordner</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keiner</translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation>Auswählen…</translation>
    </message>
    <message>
        <source>iCloud isn’t available</source>
        <translation>Der synchronisierte Ordner ist nicht verfügbar</translation>
    </message>
    <message>
        <source>Sign in to iCloud in System Settings to sync your Wordlark preferences across Macs.</source>
        <translation>Wählen Sie einen synchronisierten Ordner (abgeglichen etwa mit Syncthing oder Nextcloud), um Ihre Wordlark-Einstellungen zwischen Computern abzugleichen.</translation>
    </message>
    <message>
        <source>Settings already exist in your iCloud account. Use those on this Mac, or push this Mac’s settings to iCloud and overwrite them?</source>
        <translation>Im synchronisierten Ordner gibt es bereits Einstellungen. Diese auf diesem Computer verwenden oder die Einstellungen dieses Computers in den Ordner schreiben und sie überschreiben?</translation>
    </message>
    <message>
        <source>Use Settings From iCloud</source>
        <translation>Einstellungen aus dem Ordner verwenden</translation>
    </message>
    <message>
        <source>Replace iCloud With This Mac</source>
        <translation>Ordner mit diesem Computer überschreiben</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Overlay</source>
        <translation>Einblendung</translation>
    </message>
    <message>
        <source>Color scheme</source>
        <translation>Farbschema</translation>
    </message>
    <message>
        <source>Applies to the recording overlay</source>
        <translation>Gilt für die Aufnahme-Einblendung</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>Farbe</translation>
    </message>
    <message>
        <source>Used for the recording indicator and waveform</source>
        <translation>Für die Aufnahmeanzeige und die Wellenform</translation>
    </message>
    <message>
        <source>Position</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>Where the recording indicator appears on screen</source>
        <translation>Wo die Aufnahmeanzeige auf dem Bildschirm erscheint</translation>
    </message>
    <message>
        <source>Listening label</source>
        <translation>Beschriftung beim Zuhören</translation>
    </message>
    <message>
        <source>Shown in the recording indicator while listening</source>
        <translation>Wird beim Zuhören in der Aufnahmeanzeige gezeigt</translation>
    </message>
    <message>
        <source>Reset to default</source>
        <translation>Auf Standard zurücksetzen</translation>
    </message>
    <message>
        <source>Filter non-speech annotations</source>
        <translation>Nicht-sprachliche Anmerkungen filtern</translation>
    </message>
    <message>
        <source>Removes non-speech annotations such as [music], (laughter), and *coughing* from transcriptions.</source>
        <translation>Entfernt nicht-sprachliche Anmerkungen wie [music], (laughter) und *coughing* aus Transkriptionen.</translation>
    </message>
    <message>
        <source>Cancel transcription with a keyword</source>
        <translation>Transkription mit einem Stichwort abbrechen</translation>
    </message>
    <message>
        <source>Say one of these phrases at the end of recording to discard it.</source>
        <translation>Sagen Sie am Ende der Aufnahme eine dieser Wendungen, um sie zu verwerfen.</translation>
    </message>
    <message>
        <source>Separate phrases with commas.</source>
        <translation>Wendungen durch Kommas trennen.</translation>
    </message>
    <message>
        <source>Reset to Defaults</source>
        <translation>Auf Standard zurücksetzen</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Zurücksetzen</translation>
    </message>
    <message>
        <source>Are you sure you want to reset cancel phrases to their defaults? This cannot be undone.</source>
        <translation>Möchten Sie die Abbruch-Wendungen wirklich auf den Standard zurücksetzen? Das lässt sich nicht rückgängig machen.</translation>
    </message>
    <message>
        <source>Vocabulary</source>
        <translation>Wortschatz</translation>
    </message>
    <message>
        <source>Names and terms you dictate often. Transcription favors these spellings.</source>
        <translation>Namen und Begriffe, die Sie oft diktieren. Die Transkription bevorzugt diese Schreibweisen.</translation>
    </message>
    <message>
        <source>Add a word or phrase</source>
        <translation>Wort oder Wendung hinzufügen</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Replace spoken phrases</source>
        <translation>Gesprochene Wendungen ersetzen</translation>
    </message>
    <message>
        <source>Replaces phrases like “new line” and “question mark” with symbols, text, or other phrases. (Use \n for new line and \t for tab.)</source>
        <translation>Ersetzt Wendungen wie „new line“ und „question mark“ durch Zeichen, Text oder andere Wendungen. (\n steht für eine neue Zeile, \t für einen Tabulator.)</translation>
    </message>
    <message>
        <source>Add Rule</source>
        <translation>Regel hinzufügen</translation>
    </message>
    <message>
        <source>Are you sure you want to reset all postprocessing rules to their defaults? This cannot be undone.</source>
        <translation>Möchten Sie wirklich alle Nachbearbeitungsregeln auf den Standard zurücksetzen? Das lässt sich nicht rückgängig machen.</translation>
    </message>
    <message>
        <source>Use rule “%1”</source>
        <translation>Regel „%1“ verwenden</translation>
    </message>
    <message>
        <source>Spoken phrase</source>
        <translation>Gesprochene Wendung</translation>
    </message>
    <message>
        <source>Replacement</source>
        <translation>Ersetzung</translation>
    </message>
    <message>
        <source>Delete rule “%1”</source>
        <translation>Regel „%1“ löschen</translation>
    </message>
    <message>
        <source>Delete this rule</source>
        <translation>Diese Regel löschen</translation>
    </message>
    <message>
        <source>Cancel phrases</source>
        <translation>Abbruch-Wendungen</translation>
    </message>
    <message>
        <source>Unsupported file format.</source>
        <translation>Nicht unterstütztes Dateiformat.</translation>
    </message>
    <message>
        <source>Could not locate the Application Support directory.</source>
        <translation>Der Ordner für Anwendungsdaten wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>Download failed: %1</source>
        <translation>Download fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>%1 of audio · %2 %</source>
        <translation>%1 Ton · %2 %</translation>
    </message>
    <message>
        <source>%1 of audio</source>
        <translation>%1 Ton</translation>
    </message>
    <message>
        <source>Could not save the transcript.</source>
        <translation>Die Transkription konnte nicht gespeichert werden.</translation>
    </message>
    <message>
        <source>Listening closely…</source>
        <translation>Hört genau hin…</translation>
    </message>
    <message>
        <source>Decoding syllables…</source>
        <translation>Entschlüsselt Silben…</translation>
    </message>
    <message>
        <source>Parsing phonemes…</source>
        <translation>Zerlegt Phoneme…</translation>
    </message>
    <message>
        <source>Tuning in…</source>
        <translation>Stellt sich ein…</translation>
    </message>
    <message>
        <source>Untangling sounds…</source>
        <translation>Entwirrt Klänge…</translation>
    </message>
    <message>
        <source>Straining to hear…</source>
        <translation>Spitzt die Ohren…</translation>
    </message>
    <message>
        <source>Reading between the words…</source>
        <translation>Liest zwischen den Wörtern…</translation>
    </message>
    <message>
        <source>Separating signal from noise…</source>
        <translation>Trennt Signal von Rauschen…</translation>
    </message>
    <message>
        <source>Catching every word…</source>
        <translation>Fängt jedes Wort ein…</translation>
    </message>
    <message>
        <source>Eavesdropping politely…</source>
        <translation>Lauscht höflich…</translation>
    </message>
    <message>
        <source>Squinting at waveforms…</source>
        <translation>Mustert Wellenformen…</translation>
    </message>
    <message>
        <source>Chasing consonants…</source>
        <translation>Jagt Konsonanten…</translation>
    </message>
    <message>
        <source>Transcription failed: %1</source>
        <translation>Transkription fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>Whisper model is still loading. Please try again in a moment.</source>
        <translation>Das Whisper-Modell wird noch geladen. Bitte versuchen Sie es gleich noch einmal.</translation>
    </message>
    <message>
        <source>No speech detected.</source>
        <translation>Keine Sprache erkannt.</translation>
    </message>
    <message>
        <source>Transcription was cancelled.</source>
        <translation>Die Transkription wurde abgebrochen.</translation>
    </message>
    <message>
        <source>Right side</source>
        <translation>Rechte Seite</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation>Darstellung</translation>
    </message>
    <message>
        <source>Postprocessing</source>
        <translation>Nachbearbeitung</translation>
    </message>
    <message>
        <source>X11 keys</source>
        <translation>X11-Tasten</translation>
    </message>
    <message>
        <source>Wordlark hears the key in every application of this X11 session. Nothing to set up.</source>
        <translation>Wordlark hört die Taste in jeder Anwendung dieser X11-Sitzung. Nichts einzurichten.</translation>
    </message>
    <message>
        <source>Input devices (evdev)</source>
        <translation>Eingabegeräte (evdev)</translation>
    </message>
    <message>
        <source>Wordlark reads the keyboards under /dev/input, which members of the “input” group may read, so the key works in every application. Nothing more to set up.</source>
        <translation>Wordlark liest die Tastaturen unter /dev/input, die Mitglieder der Gruppe „input“ lesen dürfen, daher funktioniert die Taste in jeder Anwendung. Sonst ist nichts einzurichten.</translation>
    </message>
    <message>
        <source>Your desktop’s key binding</source>
        <translation>Die Tastenbelegung Ihres Desktops</translation>
    </message>
    <message>
        <source>This Wayland desktop doesn’t let Wordlark read the keyboard, so the key chosen above isn’t heard. Bind a key in your desktop’s settings to run “wordlarkctl dictation start” when pressed and “wordlarkctl dictation stop” when released, or “wordlarkctl dictation toggle”. See “Key bindings on Wayland” on the help page.</source>
        <translation>Dieser Wayland-Desktop lässt Wordlark die Tastatur nicht lesen, daher wird die oben gewählte Taste nicht gehört. Belegen Sie in den Einstellungen Ihres Desktops eine Taste, die beim Drücken „wordlarkctl dictation start“ und beim Loslassen „wordlarkctl dictation stop“ ausführt, oder „wordlarkctl dictation toggle“. Siehe „Key bindings on Wayland“ auf der Hilfeseite.</translation>
    </message>
    <message>
        <source>Key source</source>
        <translation>Tastenquelle</translation>
    </message>
    <message>
        <source>How to Bind a Key…</source>
        <translation>Taste belegen – so geht’s…</translation>
    </message>
    <message>
        <source>Push-to-talk key: %1</source>
        <translation>Push-to-Talk-Taste: %1</translation>
    </message>
    <message>
        <source>Press your desktop’s key binding to transcribe</source>
        <translation>Drücken Sie die Tastenbelegung Ihres Desktops, um zu transkribieren</translation>
    </message>
    <message>
        <source>Optional. Required for live dictation via the global hotkey: Wordlark reads your keyboards’ input devices (evdev), open to members of the “input” group. File transcription still works without it.</source>
        <translation>Optional. Erforderlich für Live-Diktat über die globale Taste: Wordlark liest die Eingabegeräte Ihrer Tastaturen (evdev), die Mitgliedern der Gruppe „input“ offenstehen. Die Dateitranskription funktioniert auch ohne.</translation>
    </message>
    <message>
        <source>Push-to-Talk Key Binding</source>
        <translation>Tastenbelegung für Push-to-Talk</translation>
    </message>
    <message>
        <source>Optional. This desktop doesn’t let apps read the keyboard: bind a key in its settings to run “wordlarkctl dictation toggle”, or “start” when pressed and “stop” when released. File transcription works without it.</source>
        <translation>Optional. Dieser Desktop lässt Apps die Tastatur nicht lesen: Belegen Sie in seinen Einstellungen eine Taste, die „wordlarkctl dictation toggle“ ausführt, oder „start“ beim Drücken und „stop“ beim Loslassen. Die Dateitranskription funktioniert auch ohne.</translation>
    </message>
    <message>
        <source>Show How</source>
        <translation>Zeigen, wie</translation>
    </message>
    <message>
        <source>**Hold** your desktop’s key binding down (or press a toggle binding once)</source>
        <translation>**Halten** Sie die Tastenbelegung Ihres Desktops gedrückt (oder drücken Sie eine Umschalt-Belegung einmal)</translation>
    </message>
    <message>
        <source>This Wayland desktop doesn’t let Wordlark watch the keyboard, so a shortcut recorded here could never fire. Open the window from the tray menu, or join the “input” group (see the help page) and restart Wordlark.</source>
        <translation>Dieser Wayland-Desktop lässt Wordlark die Tastatur nicht beobachten, daher könnte ein hier aufgenommenes Tastenkürzel nie auslösen. Öffnen Sie das Fenster über das Tray-Menü, oder treten Sie der Gruppe „input“ bei (siehe Hilfeseite) und starten Sie Wordlark neu.</translation>
    </message>
    <message>
        <source>Speech model</source>
        <translation>Sprachmodell</translation>
    </message>
    <message>
        <source>Larger models are more accurate but slower. A model not on this computer is downloaded first.</source>
        <translation>Größere Modelle sind genauer, aber langsamer. Ein Modell, das nicht auf diesem Computer ist, wird zuerst heruntergeladen.</translation>
    </message>
    <message>
        <source>Small</source>
        <translation>Small</translation>
    </message>
    <message>
        <source>Small (default)</source>
        <translation>Small (Standard)</translation>
    </message>
    <message>
        <source>Small (8-bit)</source>
        <translation>Small (8 Bit)</translation>
    </message>
    <message>
        <source>Small (8-bit, faster, about 264 MB)</source>
        <translation>Small (8 Bit, schneller, etwa 264 MB)</translation>
    </message>
    <message>
        <source>Base</source>
        <translation>Base</translation>
    </message>
    <message>
        <source>Large-v3-turbo (8-bit)</source>
        <translation>Large-v3-turbo (8 Bit)</translation>
    </message>
    <message>
        <source>Large-v3-turbo (8-bit, most accurate, slower)</source>
        <translation>Large-v3-turbo (8 Bit, am genauesten, langsamer)</translation>
    </message>
    <message>
        <source>Downloading %1… %2%</source>
        <translation>%1 wird heruntergeladen… %2 %</translation>
    </message>
    <message>
        <source>Loading %1…</source>
        <translation>%1 wird geladen…</translation>
    </message>
    <message>
        <source>Could not switch to %1: %2</source>
        <translation>Wechsel zu %1 nicht möglich: %2</translation>
    </message>
    <message>
        <source>Could not switch to %1: %2. Still using %3.</source>
        <translation>Wechsel zu %1 nicht möglich: %2. Weiterhin wird %3 verwendet.</translation>
    </message>
    <message>
        <source>Check Again</source>
        <translation>Erneut prüfen</translation>
    </message>
    <message>
        <source>Sound server unreachable: is PulseAudio or PipeWire running?</source>
        <translation>Soundserver nicht erreichbar: Läuft PulseAudio oder PipeWire?</translation>
    </message>
    <message>
        <source>Sound server unreachable: check that PulseAudio or PipeWire is running</source>
        <translation>Soundserver nicht erreichbar: Prüfen Sie, ob PulseAudio oder PipeWire läuft</translation>
    </message>
    <message>
        <source>No microphone: connect one, or check the sound settings</source>
        <translation>Kein Mikrofon: Schließen Sie eines an oder prüfen Sie die Toneinstellungen</translation>
    </message>
    <message>
        <source>Can’t reach the sound server. Click to check again.</source>
        <translation>Soundserver nicht erreichbar. Zum erneuten Prüfen klicken.</translation>
    </message>
    <message>
        <source>Wordlark can’t reach the sound server. Check that PulseAudio or PipeWire is running (for example “systemctl --user status pipewire-pulse”); this step is ticked as soon as it answers.</source>
        <translation>Wordlark erreicht den Soundserver nicht. Prüfen Sie, ob PulseAudio oder PipeWire läuft (zum Beispiel mit „systemctl --user status pipewire-pulse“); dieser Schritt wird abgehakt, sobald er antwortet.</translation>
    </message>
    <message>
        <source>No microphone found. Connect one, or check that an input device is turned on in the sound settings; this step is ticked as soon as one is found.</source>
        <translation>Kein Mikrofon gefunden. Schließen Sie eines an oder prüfen Sie, ob in den Toneinstellungen ein Eingabegerät eingeschaltet ist; dieser Schritt wird abgehakt, sobald eines gefunden ist.</translation>
    </message>
    <message>
        <source>Dictation needs the sound server, which doesn’t answer: check that PulseAudio or PipeWire is running. You can still transcribe audio or video files from the tray menu.</source>
        <translation>Das Diktieren braucht den Soundserver, der nicht antwortet: Prüfen Sie, ob PulseAudio oder PipeWire läuft. Audio- und Videodateien können Sie weiterhin über das Tray-Menü transkribieren.</translation>
    </message>
    <message>
        <source>Dictation needs a microphone: connect one, or check the sound settings. You can still transcribe audio or video files from the tray menu.</source>
        <translation>Das Diktieren braucht ein Mikrofon: Schließen Sie eines an oder prüfen Sie die Toneinstellungen. Audio- und Videodateien können Sie weiterhin über das Tray-Menü transkribieren.</translation>
    </message>
</context>
<context>
    <name>wordlark::AboutView</name>
    <message>
        <source>Visit Website</source>
        <translation>Website besuchen</translation>
    </message>
</context>
<context>
    <name>wordlark::AboutWindow</name>
    <message>
        <source>About Wordlark</source>
        <translation>Über Wordlark</translation>
    </message>
</context>
<context>
    <name>wordlark::DropZone</name>
    <message>
        <source>Drop an audio or video file here or click to choose</source>
        <translation>Audio- oder Videodatei hier ablegen oder zum Auswählen klicken</translation>
    </message>
    <message>
        <source>Supported formats: %1</source>
        <translation>Unterstützte Formate: %1</translation>
    </message>
    <message>
        <source>Transcribing</source>
        <translation>Transkribiert</translation>
    </message>
</context>
<context>
    <name>wordlark::TranscribeFileView</name>
    <message>
        <source>Copy &amp;&amp; Close</source>
        <translation>Kopieren &amp;&amp; schließen</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>Save…</source>
        <translation>Speichern…</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Stop transcribing this file</source>
        <translation>Das Transkribieren dieser Datei beenden</translation>
    </message>
</context>
<context>
    <name>wordlark::TranscribeFileWindow</name>
    <message>
        <source>Transcribe Audio/Video File</source>
        <translation>Audio-/Videodatei transkribieren</translation>
    </message>
    <message>
        <source>Choose an Audio or Video File</source>
        <translation>Audio- oder Videodatei auswählen</translation>
    </message>
    <message>
        <source>Audio and video files</source>
        <translation>Audio- und Videodateien</translation>
    </message>
    <message>
        <source>Plain text (*.txt)</source>
        <translation>Reiner Text (*.txt)</translation>
    </message>
    <message>
        <source>SubRip subtitles (*.srt)</source>
        <translation>SubRip-Untertitel (*.srt)</translation>
    </message>
    <message>
        <source>WebVTT subtitles (*.vtt)</source>
        <translation>WebVTT-Untertitel (*.vtt)</translation>
    </message>
    <message>
        <source>JSON with times and token probabilities (*.json)</source>
        <translation>JSON mit Zeiten und Token-Wahrscheinlichkeiten (*.json)</translation>
    </message>
    <message>
        <source>Save Transcript</source>
        <translation>Transkription speichern</translation>
    </message>
    <message>
        <source>Transcript</source>
        <translation>Transkription</translation>
    </message>
    <message>
        <source>Stop the transcription?</source>
        <translation>Transkription beenden?</translation>
    </message>
    <message>
        <source>Closing the window stops transcribing this file, and nothing of it is kept.</source>
        <translation>Wenn Sie das Fenster schließen, wird das Transkribieren dieser Datei beendet, und nichts davon bleibt erhalten.</translation>
    </message>
    <message>
        <source>Stop Transcription</source>
        <translation>Transkription beenden</translation>
    </message>
    <message>
        <source>Keep Transcribing</source>
        <translation>Weiter transkribieren</translation>
    </message>
</context>
</TS>
