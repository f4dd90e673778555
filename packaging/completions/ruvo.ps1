# PowerShell completion for ruvo.exe: the command word in first place; nothing after it (a question
# is free text, and `model` and `login` take a value only the user knows). Load it from your
# profile (README.md, "Install"):  . "$env:LOCALAPPDATA\Programs\ruvo\ruvo.ps1"
Register-ArgumentCompleter -Native -CommandName 'ruvo', 'ruvo.exe' -ScriptBlock {
  param($wordToComplete, $commandAst, $cursorPosition)
  # The words that end before the cursor: the program's name, then the arguments typed so far.
  # The word being completed ends at the cursor, so only the name stands before a first argument.
  $before = @($commandAst.CommandElements | Where-Object { $_.Extent.EndOffset -lt $cursorPosition })
  if ($before.Count -ne 1) { return }
  $commands = [ordered]@{
    'chat'    = 'Masuk ke sesi percakapan interaktif'
    'token'   = 'Cek sisa saldo token & kuota Agent AI'
    'balance' = 'Cek status token akun kamu'
    'model'   = 'Ganti model default'
    'login'   = 'Set API key Ruvo AI kamu'
    'config'  = 'Lihat konfigurasi aktif saat ini'
    '--help'  = 'Penggunaan'
    '-h'      = 'Penggunaan'
  }
  foreach ($word in $commands.Keys) {
    if ($word.StartsWith($wordToComplete, [StringComparison]::Ordinal)) {
      [System.Management.Automation.CompletionResult]::new(
        $word, $word, 'ParameterValue', $commands[$word])
    }
  }
}
