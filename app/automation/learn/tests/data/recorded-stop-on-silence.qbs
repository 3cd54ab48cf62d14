' Recorded from BBS "Main" on Monday, 28 December 2026 16:40
Sub Main
  ' Playback stops when the host does not answer in time.
  failed = False
  ' The recorded steps:

  Session.WaitForPrompt "Welcome"+Chr$( 13 )+""+Chr$( 10 )+"login: " & Chr$(0), 300, 33000
  failed = Session.error <> 0
  If failed Then Exit Sub

  Session.TypeText "alice"+Chr$( 13 )+""
  failed = Session.error <> 0
  If failed Then Exit Sub

  Session.WaitForPrompt "Password: " & Chr$(0), 200, 31000
  failed = Session.error <> 0
  If failed Then Exit Sub

  answer = Session.GetRuntimeValue(TV_RV_PASSWORD, True)
  failed = Session.error <> 0
  If failed Then Exit Sub

  Session.TypeText answer
  failed = Session.error <> 0
  If failed Then Exit Sub

  answer = InputBox$("Type your "+Chr$( 34 )+"name"+Chr$( 34 )+"", "Who "+Chr$( 34 )+"are"+Chr$( 34 )+" you?") & Chr$(13)
  failed = Session.error <> 0
  If failed Then Exit Sub

  Session.TypeText answer
  failed = Session.error <> 0
  If failed Then Exit Sub

  ' Value 42
  failed = Session.error <> 0
  If failed Then Exit Sub

  ' Other text from the host came here.
  failed = Session.error <> 0
  If failed Then Exit Sub

  Session.TypeText "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"
  failed = Session.error <> 0
  If failed Then Exit Sub

  Session.TypeText "kkkkk"+Chr$( 13 )+""
  failed = Session.error <> 0
  If failed Then Exit Sub

  Session.TypeText ""+Chr$( 9 )+"ls -l | tr \"+Chr$( 34 )+" x"+Chr$( 13 )+""
  failed = Session.error <> 0
  If failed Then Exit Sub
End Sub
