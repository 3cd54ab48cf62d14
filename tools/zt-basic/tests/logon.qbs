' A logon script as the recorder writes them.
Const PROMPT = "login:"

Sub Main
    Dim tries As Integer
    Do
        tries = tries + 1
        If Session.WaitForString(PROMPT, 10000) = 0 Then Exit Do
    Loop Until tries = 3
    Session.Send "guest" + Chr$(13)
    Session.WaitForString "Password:" + Chr$(0) + "password:", 5000
    Session.Send "secret" & Chr$(13)
    TelvaneSleep 500
End Sub
